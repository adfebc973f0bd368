// One recording's page: a local take played, sought from its transcript, renamed and stripped of
// its audio; a registered path outside the recording's folder never played; a drive recording
// whose drive went away sending the user back to the history; a recording that plays while
// another program holds the media server's places.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { access, mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { alertDialog } from '../harness/access.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { saveScreenshot } from '../harness/program.mjs';
import { pcmWav, recordAndSave, toneWav } from '../harness/recording.mjs';
import { SERVICE, createUser, poll, signIn } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const { service, launch } = await journeyFile('details');

const text = (value) => By.xpath(`//*[normalize-space()=${JSON.stringify(value)}]`);
const button = (label) => By.css(`button[aria-label="${label}"]`);
const exists = (file) => access(file).then(() => true, () => false);

async function openDetails(driver, id) {
  await driver.executeScript(`window.location.hash = '#/recordings/${id}'`);
  await driver.wait(until.elementLocated(text('Recording Details')), HANG_GUARD_MS);
}

async function api(account, method, route, body) {
  const response = await fetch(`${SERVICE}/api${route}`, {
    method,
    headers: { authorization: `Bearer ${account.token}`, ...(body instanceof FormData ? {} : { 'content-type': 'application/json' }) },
    body: body instanceof FormData ? body : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${await response.clone().text()}`);
  return (await response.json()).data;
}

test('a local take: play, seek from the transcript, rename, delete the audio (the WAV goes), delete the recording', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  await recordAndSave(driver, 4);
  let items = [];
  await poll(async () => (items = (await service.api(account.token, '/database/recordings?limit=10')).items).length > 0, HANG_GUARD_MS, 'the registration');
  const [recording] = items;
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), recording.id);

  await openDetails(driver, recording.id);
  await driver.wait(until.elementLocated(text('Audio Playback')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(By.xpath('//button[contains(., "View Full Transcript")]')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'details-local');

  // Playing moves the position on.
  await driver.findElement(button('Play')).click();
  const position = await driver.findElement(By.css('[data-testid="position"]'));
  await driver.wait(async () => (await position.getText()) !== '0:00', HANG_GUARD_MS, 'the position to move while playing');
  await driver.findElement(button('Pause')).click();
  await driver.wait(until.elementLocated(button('Play')), HANG_GUARD_MS);

  // A timestamp of the full transcript seeks to its entry's start.
  await driver.findElement(By.xpath('//button[contains(., "View Full Transcript")]')).click();
  const stamps = await driver.wait(until.elementsLocated(By.xpath('//*[@role="dialog"]//button[starts-with(normalize-space(), "[")]')), HANG_GUARD_MS);
  const last = stamps.at(-1);
  const stamp = (await last.getText()).replace(/[[\]]/g, '');
  await last.click();
  await driver.findElement(button('Close')).click();
  await driver.wait(async () => (await position.getText()) === stamp, HANG_GUARD_MS, `the position at ${stamp}`);

  // Rename in place.
  await driver.findElement(button('Rename')).click();
  const field = await driver.findElement(By.css('input[aria-label="Recording name"]'));
  // Typed over the selection: a value cleared by the driver never reaches the page's own state.
  await driver.executeScript('arguments[0].select()', field);
  await field.sendKeys('Renamed on its page', Key.ENTER);
  await driver.wait(until.elementLocated(By.xpath('//h2[normalize-space()="Renamed on its page"]')), HANG_GUARD_MS);
  assert.equal((await service.api(account.token, `/database/recording/${recording.id}`)).file_name, 'Renamed on its page');

  // Deleting the audio removes the WAV from Downloads and keeps the transcript.
  assert.ok(await exists(path.join(folder, 'recording.wav')));
  await driver.findElement(button('Delete audio file')).click();
  await driver.findElement(By.xpath('//button[normalize-space()="Delete Audio"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//*[contains(., "has been permanently deleted")]')), HANG_GUARD_MS);
  assert.deepEqual(await readdir(folder), ['transcript.json']);
  assert.equal((await driver.findElements(text('Audio Playback'))).length, 0);
  await saveScreenshot(driver, 'details-local-audio-deleted');

  // Deleting the recording leads to the history, and the service no longer has it.
  await driver.findElement(By.xpath('//button[normalize-space()="Delete Recording"]')).click();
  await driver.findElement(By.xpath('//*[@role="dialog"]//button[normalize-space()="Delete"]')).click();
  await driver.wait(async () => (await driver.executeScript('return window.location.hash')) === '#/history', HANG_GUARD_MS, 'the history');
  assert.equal((await service.api(account.token, '/database/recordings?limit=10')).items.length, 0);
});

test('a recording loads and plays while another program holds unread answers and trickles heads at the media server', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  await recordAndSave(driver, 2);
  let items = [];
  await poll(async () => (items = (await service.api(account.token, '/database/recordings?limit=10')).items).length > 0, HANG_GUARD_MS, 'the registration');
  const [recording] = items;
  // Far more than the sockets between the server and a reader that stopped can hold.
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), recording.id);
  await writeFile(path.join(folder, 'recording.wav'), pcmWav(Buffer.alloc(24 << 20), 16_000));

  const audioSource = "return document.querySelector('audio')?.src ?? ''";
  await openDetails(driver, recording.id);
  let address = '';
  await driver.wait(async () => (address = await driver.executeScript(audioSource)).startsWith('http://127.0.0.1:'), HANG_GUARD_MS, 'the audio address');

  const flood = spawn(process.execPath, [new URL('../harness/mediaFlood.mjs', import.meta.url).pathname, address], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const exited = once(flood, 'exit').then(([code]) => { throw new Error(`the other program ended (${code}) before it held the places`); });
    let said = '';
    await Promise.race([
      new Promise((resolve) => flood.stdout.on('data', (d) => (said += d).includes('ready') && resolve())),
      exited,
    ]);
    exited.catch(() => {});

    // The page's player loads the recording afresh, on a visit that starts while the places are held.
    const player = await driver.findElement(By.css('audio'));
    await driver.executeScript("window.location.hash = '#/history'");
    await driver.wait(until.stalenessOf(player), HANG_GUARD_MS);
    const asked = Date.now();
    await openDetails(driver, recording.id);
    await driver.wait(
      () => driver.executeScript("const a = document.querySelector('audio'); return !!a && a.readyState >= 1"),
      HANG_GUARD_MS,
      'the player to load the recording',
    );
    console.log(`[details] under the flood the player had the recording's length ${Date.now() - asked} ms after the screen was asked for`);
    await driver.findElement(button('Play')).click();
    const position = await driver.findElement(By.css('[data-testid="position"]'));
    await driver.wait(async () => (await position.getText()) !== '0:00', HANG_GUARD_MS, 'the position to move while playing');
    assert.equal(flood.exitCode, null, 'the other program held its connections throughout');
  } finally {
    flood.kill();
  }
});

test('a take parked while the service is away opens from its files', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  await service.stop();
  try {
    await recordAndSave(driver, 3);
    const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id));
    let ids = [];
    await poll(async () => (ids = await readdir(folder).catch(() => [])).length > 0, HANG_GUARD_MS, 'the parked files');
    await openDetails(driver, ids[0]);
    await driver.wait(until.elementLocated(text('Audio Playback')), HANG_GUARD_MS);
    // Neither the streaming service nor a speech model was there: the take has no transcript.
    await driver.wait(until.elementLocated(text('Transcript may have gaps due to your bad network')), HANG_GUARD_MS);
    await saveScreenshot(driver, 'details-parked');
  } finally {
    await service.start();
  }
});

test('a recording whose file_url lies outside its folder shows the missing-audio note and no player', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  const id = '1b2c3d4e-0000-4000-8000-00000000d0c5';
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), id);
  const outside = path.join(home, 'Documents', 'meeting.wav');
  await mkdir(path.dirname(outside), { recursive: true });
  await writeFile(outside, toneWav());
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'transcript.json'), JSON.stringify({ segments: [{ text: 'Kept on this computer', start: 0, end: 2 }], summary: null, action_items: null }));
  await api(account, 'POST', '/database/upload', {
    id, file_name: 'Pointed elsewhere', file_tags: 'Team', file_url: outside, duration: 2, language: 'english',
    transcript_location: path.join(folder, 'transcript.json'), recording_type: 'live',
  });

  await openDetails(driver, id);
  await driver.wait(until.elementLocated(By.xpath("//*[contains(., 'audio file could not be found on this device')]")), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(text('Kept on this computer')), HANG_GUARD_MS);
  assert.equal((await driver.findElements(text('Audio Playback'))).length, 0);
  assert.equal((await driver.findElements(By.css('audio'))).length, 0);
  await saveScreenshot(driver, 'details-outside-folder');
});

test('a drive recording whose drive was disconnected shows "Cloud Sync Issue", and OK leads to the history', async () => {
  const account = await createUser(service);
  await service.control('POST', '/drives', { email: account.email, google: true });
  const form = new FormData();
  const fields = {
    file_name: 'On the drive', file_tags: 'Client', cloud_provider: 'google',
    transcript_data: JSON.stringify({ segments: [[0, 2, '', 'Stored on the drive']], summary: null, action_items: null }),
    duration: '2', language: 'english', idempotency_key: crypto.randomUUID(), existing_recording_id: crypto.randomUUID(), recording_type: 'live',
  };
  form.append('audio_file', new Blob([toneWav()]), 'recording.wav');
  for (const [name, value] of Object.entries(fields)) form.append(name, value);
  const { id } = await api(account, 'POST', '/database/cloud/upload', form);

  const { driver } = await launch();
  await signIn(driver, service, account.email);
  await openDetails(driver, id);
  await driver.wait(until.elementLocated(text('Stored on the drive')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'details-drive');

  await service.control('POST', '/drives', { email: account.email, google: false });
  await driver.executeScript("window.location.hash = '#/'");
  await openDetails(driver, id);
  const dialog = await driver.wait(until.elementLocated(alertDialog('Cloud Sync Issue')), HANG_GUARD_MS);
  assert.match(await dialog.getText(), /Please connect your cloud drive to access this recording\./);
  await saveScreenshot(driver, 'details-drive-disconnected');
  await dialog.findElement(By.xpath('.//button[normalize-space()="OK"]')).click();
  await driver.wait(async () => (await driver.executeScript('return window.location.hash')) === '#/history', HANG_GUARD_MS, 'the history');
});
