// What a recording's page does with its content: a local Spanish take gets a summary, an English
// translation and a refined transcript with speakers written into its own file; a local take moves
// to the one connected drive; an attachment of a cloud recording is removed.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { access, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { alertDialog } from '../harness/access.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { saveScreenshot } from '../harness/program.mjs';
import { toneWav } from '../harness/recording.mjs';
import { createUser, poll, signIn } from '../harness/service.mjs';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

const { service, launch } = await journeyFile('content', { endScreenshots: true });

async function serviceCall(account, method, route, body) {
  const form = body instanceof FormData;
  const response = await fetch(`${service.url}/api${route}`, {
    method,
    headers: { authorization: `Bearer ${account.token}`, ...(form ? {} : { 'content-type': 'application/json' }) },
    body: form ? body : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${await response.clone().text()}`);
  return (await response.json()).data;
}

// A take kept on this computer, as a save leaves it: its folder, and its registration.
async function localRecording(home, account, transcript) {
  const id = randomUUID();
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), id);
  await mkdir(folder, { recursive: true });
  const audioPath = path.join(folder, 'recording.wav');
  const transcriptPath = path.join(folder, 'transcript.json');
  await writeFile(audioPath, toneWav(7, [[0.5, 1.8], [2.8, 4.1], [5.1, 6.4]]));
  await writeFile(transcriptPath, JSON.stringify(transcript));
  await serviceCall(account, 'POST', '/database/upload', {
    id,
    file_name: 'Reunión de equipo',
    file_tags: 'Team',
    file_url: audioPath,
    duration: 7,
    language: 'spanish',
    transcript_location: transcriptPath,
    recording_type: 'live',
  });
  return { id, folder, audioPath, transcriptPath };
}

const exists = (file) => access(file).then(() => true, () => false);
const readJson = async (file) => JSON.parse(await readFile(file, 'utf8'));
const button = (text) => By.xpath(`//button[normalize-space()="${text}"]`);
const journal = async (route) => (await service.control('GET', `/journal?path=${encodeURIComponent(route)}`)).entries;

async function openRecording(driver, id) {
  await driver.executeScript(`location.hash = '#/recordings/${id}'`);
  await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="Recording Details"]')), HANG_GUARD_MS);
}

test('a local Spanish take gets a summary, one translation and a refined transcript in its own file', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  const take = await localRecording(home, account, {
    segments: [
      { text: 'Hola a todos, empezamos la reunión', start: 0.5, end: 1.8 },
      { text: 'Ana will enviar el acta mañana', start: 2.8, end: 4.1 },
      { text: 'Gracias, hasta la próxima', start: 5.1, end: 6.4 },
    ],
    summary: null,
    action_items: null,
  });
  await openRecording(driver, take.id);
  await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="Hola a todos, empezamos la reunión"]')), HANG_GUARD_MS);

  await driver.wait(until.elementLocated(button('Regenerate Summary')), HANG_GUARD_MS).click();
  await driver.wait(until.elementLocated(By.xpath('//button[contains(., "View Full Summary")]')), HANG_GUARD_MS);
  const regenerated = await readJson(take.transcriptPath);
  assert.match(regenerated.summary, /Summary/);
  assert.deepEqual(regenerated.action_items, ['Ana will enviar el acta mañana']);
  await saveScreenshot(driver, 'content-summary');

  await service.control('DELETE', '/journal');
  const translateButtons = await driver.findElements(By.css('button[aria-label="Translate to English"]'));
  assert.equal(translateButtons.length, 2, 'both cards offer the translation');
  await translateButtons[0].click();
  await driver.wait(until.elementLocated(By.xpath('//button[contains(., "View Full Summary")][contains(., "[EN]")]')), HANG_GUARD_MS);
  await (await driver.findElements(By.css('button[aria-label="Translate to English"]')))[1].click();
  await driver.wait(until.elementLocated(By.xpath('//button[contains(., "View all Action Items")][contains(., "[EN] Ana will")]')), HANG_GUARD_MS);
  assert.equal((await journal('/api/agent/translate')).length, 1, 'one translation serves both cards');
  await poll(async () => (await readJson(take.transcriptPath)).summary_en?.startsWith('[EN]'), HANG_GUARD_MS, 'the stored translation');
  await saveScreenshot(driver, 'content-translated');

  // Every text the progress banner takes, recorded in the page as it changes.
  await driver.executeScript(`
    window.__bannerTexts = [];
    new MutationObserver(() => {
      for (const banner of document.querySelectorAll('[role="status"]')) {
        const text = banner.textContent.trim();
        if (window.__bannerTexts.at(-1) !== text) window.__bannerTexts.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  `);
  await driver.findElement(button('Refine Transcript')).click();
  await driver.wait(until.elementLocated(By.xpath('//*[@role="status"][contains(., "Analyzing voices")]')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'content-refining');
  await driver.wait(until.elementLocated(alertDialog('Transcript Refined Successfully')), HANG_GUARD_MS);
  const seen = await driver.executeScript('return window.__bannerTexts');
  const [job] = (await journal('/api/diarize/jobs')).filter((e) => e.method === 'POST' && e.path === '/api/diarize/jobs');
  assert.equal(job.body.content_language, 'spanish');
  // The stand-in's job moves one status on at each poll; the banner shows each in turn.
  const squeezed = (text) => text.replace(/\s+/g, '');
  const steps = seen.map(squeezed);
  for (const step of [
    'Uploading audio file...20%',
    'Waiting for the server...45%',
    'Analyzing voices & speakers...55%',
    'Rewriting summary & action items...70%',
    'Translating summary & action items...85%',
    'Saving refined transcript...95%',
  ]) {
    assert.ok(steps.includes(squeezed(step)), `the banner showed "${step}" (saw ${JSON.stringify(seen)})`);
  }
  await saveScreenshot(driver, 'content-refined-dialog');
  await driver.findElement(alertDialog('Transcript Refined Successfully')).findElement(button('OK')).click();
  await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="Refined Transcript"]')), HANG_GUARD_MS);

  const refined = await readJson(take.transcriptPath);
  assert.equal(refined.is_refined, true);
  assert.deepEqual([...new Set(refined.segments.map((s) => s.speaker))], ['Speaker 1', 'Speaker 2']);
  assert.ok(refined.summary_en === null || refined.summary_en.startsWith('[EN]'), 'no stale translation beside the new summary');
  const jobs = await journal('/api/diarize/jobs');
  const acks = jobs.filter((e) => e.method === 'POST' && e.path.endsWith('/ack'));
  assert.equal(acks.length, 1, 'the job was acknowledged');
  await saveScreenshot(driver, 'content-refined');
});

test('a local take moves at once to the one connected drive and leaves this computer', async () => {
  const account = await createUser(service);
  await service.control('POST', '/drives', { email: account.email, google: true });
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  const take = await localRecording(home, account, { segments: [{ text: 'Hola', start: 0.5, end: 1.8 }], summary: 'Resumen', action_items: null });
  await openRecording(driver, take.id);
  // The player's audio comes in last and moves what is below it: a click aimed before then can
  // land beside the button.
  const play = await driver.wait(until.elementLocated(By.css('button[aria-label="Play"]')), HANG_GUARD_MS);
  await driver.wait(until.elementIsEnabled(play), HANG_GUARD_MS, 'the audio to be in');

  await driver.wait(until.elementLocated(button('Move to Cloud')), HANG_GUARD_MS).click();
  const moved = await driver.wait(until.elementLocated(alertDialog('Moved to Cloud')), HANG_GUARD_MS);
  assert.equal(
    await moved.findElement(By.css('p')).getText(),
    '"Reunión de equipo" has been moved to Google Drive. The local copy has been removed.',
  );
  assert.equal((await driver.findElements(By.xpath('//h2[normalize-space()="Move to Cloud"]'))).length, 0, 'no picker for one drive');
  await saveScreenshot(driver, 'content-moved');
  assert.equal(await exists(take.audioPath), false);
  assert.equal(await exists(take.transcriptPath), false);

  await moved.findElement(button('OK')).click();
  await driver.wait(async () => (await driver.executeScript('return location.hash')) === '#/history', HANG_GUARD_MS, 'the history');
  const record = await serviceCall(account, 'GET', `/database/recording/${take.id}`);
  assert.equal(record.file_location, 'google_drive');
  assert.equal(record.file_name, 'Reunión de equipo');
});

test('an attachment of a cloud recording is removed after confirmation', async () => {
  const account = await createUser(service);
  await service.control('POST', '/drives', { email: account.email, google: true });
  const upload = new FormData();
  upload.append('audio_file', new Blob([toneWav(2, [[0.5, 1.5]])]), 'take.wav');
  upload.append('file_name', 'Planning');
  upload.append('file_tags', 'Team');
  upload.append('cloud_provider', 'google');
  upload.append('transcript_data', JSON.stringify({ segments: [[0.5, 1.5, '', 'Hello']], summary: null, action_items: null }));
  upload.append('duration', '2');
  upload.append('language', 'english');
  upload.append('idempotency_key', randomUUID());
  upload.append('existing_recording_id', randomUUID());
  upload.append('recording_type', 'live');
  const { id } = await serviceCall(account, 'POST', '/database/cloud/upload', upload);
  const attachment = new FormData();
  attachment.append('timestamp_sec', '1');
  attachment.append('file', new Blob(['%PDF-1.4 agenda'], { type: 'application/pdf' }), 'agenda.pdf');
  await serviceCall(account, 'POST', `/database/recording/${id}/attachments`, attachment);

  const { driver } = await launch();
  await signIn(driver, service, account.email);
  await openRecording(driver, id);
  const section = await driver.wait(until.elementLocated(By.id('section-attachments')), HANG_GUARD_MS);
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', section);
  await saveScreenshot(driver, 'content-attachments');
  assert.match(await driver.executeScript('return arguments[0].textContent', section), /agenda\.pdf/);
  await section.findElement(By.css('button[aria-label="Remove agenda.pdf"]')).click();
  const confirm = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-labelledby="confirm-dialog-title"]')), HANG_GUARD_MS);
  assert.match(await confirm.getText(), /This attachment will be permanently removed from the recording\./);
  await confirm.findElement(button('Remove')).click();
  await driver.wait(gone(driver, By.id('section-attachments')), HANG_GUARD_MS, 'the section to go');
  assert.deepEqual((await serviceCall(account, 'GET', `/database/recording/${id}/attachments`)).attachments, []);
});
