// The recordings history as a user meets it: pages on scroll, search and delete, parked takes
// while the service is away; a recording's quick view with its small changes; sharing a local
// take by link and as a file.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { journeyFile } from '../harness/journey.mjs';
import { saveScreenshot } from '../harness/program.mjs';
import { recordAndSave, toneWav } from '../harness/recording.mjs';
import { saveDialogTo } from '../harness/saveDialog.mjs';
import { SERVICE, createUser, poll, signIn } from '../harness/service.mjs';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

// Where each journey ended is saved too, for reading a failed one.
const { service, launch } = await journeyFile('history', { endScreenshots: true, afterEachTest: (service) => service.start() });

const text = (value) => By.xpath(`//*[normalize-space()=${JSON.stringify(value)}]`);
const button = (label) => By.css(`button[aria-label="${label}"]`);
const CARDS = By.css('ul[aria-label="Recordings"] > li');
const card = (title) => By.xpath(`//ul[@aria-label="Recordings"]/li[.//button[normalize-space()=${JSON.stringify(title)}]]`);
const dialog = (name) => By.xpath(`//*[@role="dialog"][.//h2[normalize-space()=${JSON.stringify(name)}]]`);

async function api(account, method, route, body) {
  const response = await fetch(`${SERVICE}/api${route}`, {
    method,
    headers: { authorization: `Bearer ${account.token}`, ...(body instanceof FormData ? {} : { 'content-type': 'application/json' }) },
    body: body instanceof FormData ? body : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${await response.clone().text()}`);
  return (await response.json()).data;
}

// One second of a 440 Hz tone, 16 kHz mono 16-bit.
const SEGMENTS = [
  [0, 2, 'Speaker 1', 'Welcome to the planning call.'],
  [65.9, 68, 'Speaker 2', 'We will ship the beta on Friday.'],
];

// A recording in the organisation's storage, as a cloud save leaves it.
async function uploadToStorage(account, title, tags = 'Team;Weekly') {
  const form = new FormData();
  form.append('audio_file', new Blob([toneWav(1)]), 'recording.wav');
  const fields = {
    file_name: title, file_tags: tags, cloud_provider: 's3',
    transcript_data: JSON.stringify({ segments: SEGMENTS, summary: 'Stored summary', action_items: ['Ship the beta'] }),
    duration: '70', language: 'english', idempotency_key: crypto.randomUUID(), existing_recording_id: crypto.randomUUID(), recording_type: 'live',
  };
  for (const [name, value] of Object.entries(fields)) form.append(name, value);
  return api(account, 'POST', '/database/cloud/upload', form);
}

// A recording kept in the program's home, registered as a local save does.
async function saveLocally(account, home, title) {
  const id = crypto.randomUUID();
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), id);
  await mkdir(folder, { recursive: true });
  const audio = toneWav(2);
  await writeFile(path.join(folder, 'recording.wav'), audio);
  const segments = SEGMENTS.map(([start, end, speaker, words]) => ({ text: words, start, end, speaker }));
  await writeFile(path.join(folder, 'transcript.json'), JSON.stringify({ segments, summary: 'Local summary', action_items: null }));
  await api(account, 'POST', '/database/upload', {
    id, file_name: title, file_tags: 'Client', file_url: path.join(folder, 'recording.wav'), duration: 70, language: 'english',
    transcript_location: path.join(folder, 'transcript.json'), recording_type: 'live',
  });
  return { id, folder, audio };
}

async function openHistory(driver) {
  await driver.findElement(By.xpath('//nav//button[normalize-space()="History"]')).click();
  await driver.wait(until.elementLocated(text('My Recordings')), HANG_GUARD_MS);
}

async function moreMenu(driver, title, row) {
  const target = await driver.wait(until.elementLocated(card(title)), HANG_GUARD_MS);
  await target.findElement(button('More')).click();
  await target.findElement(By.xpath(`.//*[@role="menuitem"][normalize-space()=${JSON.stringify(row)}]`)).click();
}

const readJson = async (file) => JSON.parse(await readFile(file, 'utf8'));

test('History from the bottom bar: 25 recordings, the next page on scroll, search by tag, delete', async () => {
  const account = await createUser(service);
  for (let i = 1; i <= 25; i++) await uploadToStorage(account, `Meeting ${String(i).padStart(2, '0')}`, i === 7 ? 'Budget;Review' : 'Team;Weekly');
  const { driver } = await launch();
  await signIn(driver, service, account.email);
  await openHistory(driver);

  await driver.wait(until.elementLocated(text('25 recordings')), HANG_GUARD_MS);
  await driver.wait(async () => (await driver.findElements(CARDS)).length === 20, HANG_GUARD_MS, 'the first page');
  await saveScreenshot(driver, 'history-first-page');
  // The list scrolls under the fixed header, search field and count.
  const headerTop = await driver.executeScript("return document.querySelector('h1').getBoundingClientRect().top");
  await driver.executeScript(`
    let scroller = document.querySelector('ul[aria-label="Recordings"]');
    while (getComputedStyle(scroller).overflowY !== 'auto') scroller = scroller.parentElement;
    scroller.scrollTop = scroller.scrollHeight;`);
  await driver.wait(async () => (await driver.findElements(CARDS)).length === 25, HANG_GUARD_MS, 'the second page');
  assert.equal(await driver.executeScript("return document.querySelector('h1').getBoundingClientRect().top"), headerTop);
  assert.ok(await driver.findElement(By.css('input[aria-label="Search recordings or tags"]')).isDisplayed());

  const search = await driver.findElement(By.css('input[aria-label="Search recordings or tags"]'));
  await search.sendKeys('udge');
  await driver.wait(async () => (await driver.findElements(CARDS)).length === 1, HANG_GUARD_MS, 'the search');
  await driver.findElement(card('Meeting 07'));
  await driver.wait(until.elementLocated(text('1 recording')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'history-search');
  await driver.findElement(button('Clear search')).click();
  await driver.wait(async () => (await driver.findElements(CARDS)).length === 25, HANG_GUARD_MS, 'the whole list again');

  await moreMenu(driver, 'Meeting 07', 'Delete');
  const confirm = await driver.wait(until.elementLocated(dialog('Delete Recording')), HANG_GUARD_MS);
  assert.match(await confirm.getText(), /Are you sure you want to delete "Meeting 07"\? This action cannot be undone\./);
  await confirm.findElement(By.xpath('.//button[normalize-space()="Delete"]')).click();
  await driver.wait(until.elementLocated(text('24 recordings')), HANG_GUARD_MS);
  const left = (await service.api(account.token, '/database/recordings?limit=100')).items.map((r) => r.file_name);
  assert.equal(left.length, 24);
  assert.ok(!left.includes('Meeting 07'));
});

test('with the service away, a parked take shows under the offline note as "Waiting to sync"', async () => {
  const account = await createUser(service);
  const { driver } = await launch();
  await signIn(driver, service, account.email);
  await service.stop();
  await recordAndSave(driver, 3);
  await openHistory(driver);
  // The list gives up after the cache's retries; the parked take stays on show.
  await driver.wait(until.elementLocated(text("Couldn't reach your account — showing recordings saved on this device.")), HANG_GUARD_MS);
  const parked = await driver.findElements(CARDS);
  assert.equal(parked.length, 1);
  assert.match(await parked[0].getText(), /Waiting to sync/);
  await driver.findElement(text('1 recording'));
  await saveScreenshot(driver, 'history-offline-parked');
});

test('the quick view of a local and an organisation-storage recording: summary, regenerate, rename, transcript as text', async () => {
  const account = await createUser(service);
  const stored = await uploadToStorage(account, 'Stored call');
  const { driver, home } = await launch();
  const local = await saveLocally(account, home, 'Local call');
  await signIn(driver, service, account.email);
  await openHistory(driver);

  for (const [title, summary] of [['Local call', 'Local summary'], ['Stored call', 'Stored summary']]) {
    await moreMenu(driver, title, 'Summary');
    const view = await driver.wait(until.elementLocated(dialog(title)), HANG_GUARD_MS);
    await driver.wait(until.elementLocated(text(summary)), HANG_GUARD_MS);
    if (title === 'Local call') await saveScreenshot(driver, 'history-quick-view');

    // Regenerate: the service's new summary replaces the one on show.
    await view.findElement(By.xpath('.//button[normalize-space()="Regenerate"]')).click();
    await driver.wait(gone(driver, text(summary)), HANG_GUARD_MS, 'the new summary');

    // Rename the second speaker.
    await view.findElement(By.xpath('.//*[@role="tab"][normalize-space()="Speakers"]')).click();
    await view.findElement(By.xpath('.//button[normalize-space()="Rename"]')).click();
    const editor = await driver.wait(until.elementLocated(dialog('Edit Speakers')), HANG_GUARD_MS);
    const field = await editor.findElement(By.css('input[aria-labelledby="speaker-label-1"]'));
    await driver.executeScript('arguments[0].select()', field);
    await field.sendKeys('Bo');
    await editor.findElement(By.xpath('.//button[normalize-space()="Save"]')).click();
    await driver.wait(until.stalenessOf(editor), HANG_GUARD_MS);
    await driver.wait(until.elementLocated(By.xpath('//*[@role="tabpanel"]//li[normalize-space()="Bo"]')), HANG_GUARD_MS);

    // The transcript, saved as text through the save dialog.
    await view.findElement(By.xpath('.//*[@role="tab"][normalize-space()="Transcript"]')).click();
    const target = path.join(home, 'Documents', `${title.replace(' ', '-')}.txt`);
    await mkdir(path.dirname(target), { recursive: true });
    await view.findElement(button('Download transcript')).click();
    await saveDialogTo(target);
    await poll(async () => (await readFile(target, 'utf8').catch(() => '')).includes('Bo [1:05]: We will ship the beta on Friday.'), HANG_GUARD_MS, 'the transcript file');
    assert.match(await readFile(target, 'utf8'), new RegExp(`^Recording: ${title}\nDate: .+\n\nSpeaker 1 \\[0:00\\]: Welcome to the planning call\\.\n`));

    await view.findElement(button('Close')).click();
    await driver.wait(until.stalenessOf(view), HANG_GUARD_MS);
  }

  // The local take's own file holds the changes; the service's copy holds the stored one's.
  const file = await readJson(path.join(local.folder, 'transcript.json'));
  assert.notEqual(file.summary, 'Local summary');
  assert.deepEqual(file.segments.map((s) => s.speaker), ['Speaker 1', 'Bo']);
  const content = await service.api(account.token, `/database/recording/${stored.id}/platform-s3-access`);
  assert.notEqual(content.transcript_data.summary, 'Stored summary');
  assert.deepEqual(content.transcript_data.segments.map((s) => s[2]), ['Speaker 1', 'Bo']);
});

test('a local take shared publicly, then restricted to one reader, and its audio saved as a file', async () => {
  const account = await createUser(service, 'Sharer');
  const reader = await createUser(service, 'Reader');
  const stranger = await createUser(service, 'Stranger');
  const { driver, home } = await launch();
  const local = await saveLocally(account, home, 'Shared: call');
  await signIn(driver, service, account.email);
  await openHistory(driver);

  const target = await driver.wait(until.elementLocated(card('Shared: call')), HANG_GUARD_MS);
  await target.findElement(button('Share')).click();
  const share = await driver.wait(until.elementLocated(dialog('Share Recording')), HANG_GUARD_MS);
  const create = By.xpath('.//button[normalize-space()="Create Share Link"]');
  await driver.wait(until.elementLocated(create), HANG_GUARD_MS);
  await share.findElement(create).click();
  const linkField = await driver.wait(until.elementLocated(By.css('input[aria-label="Share link"]')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'history-share-public');
  const viewAs = async (who, link) => fetch(`${SERVICE}/api/sharing/view/${link.split('/').at(-1)}`, { headers: { authorization: `Bearer ${who.token}` } });
  const publicLink = await linkField.getAttribute('value');
  assert.equal((await viewAs(stranger, publicLink)).status, 200);

  // Restricted to the reader: the sharer is added by the program; the stranger is turned away.
  await share.findElement(By.css('button[role="switch"]')).click();
  const email = await share.findElement(By.css('input[aria-label="Email address"]'));
  await email.sendKeys(reader.email, Key.ENTER);
  await share.findElement(create).click();
  await poll(async () => {
    const field = await driver.findElements(By.css('input[aria-label="Share link"]'));
    return field.length > 0;
  }, HANG_GUARD_MS, 'the restricted link');
  const restrictedLink = await driver.findElement(By.css('input[aria-label="Share link"]')).getAttribute('value');
  assert.equal((await viewAs(reader, restrictedLink)).status, 200);
  assert.equal((await viewAs(stranger, restrictedLink)).status, 403);
  await saveScreenshot(driver, 'history-share-restricted');

  // The audio as a file: the same bytes as the take on disk.
  const copy = path.join(home, 'Music', 'shared-copy.wav');
  await mkdir(path.dirname(copy), { recursive: true });
  await share.findElement(By.xpath('.//button[normalize-space()="Share Audio File Directly"]')).click();
  await saveDialogTo(copy);
  await poll(async () => (await readFile(copy).catch(() => Buffer.alloc(0))).length === local.audio.length, HANG_GUARD_MS, 'the saved audio');
  assert.ok((await readFile(copy)).equals(local.audio));
});
