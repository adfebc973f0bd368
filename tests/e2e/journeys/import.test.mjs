// Importing audio files: picked in the system's open dialog (typed into the GTK chooser as a user
// would), uploaded whole or in chunks, transcribed by the stand-in service, and saved locally or
// to a cloud drive; cancelled mid-upload; and a file that does not decode.
import assert from 'node:assert/strict';
import { copyFile, mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { pickFile, SAVE_DIALOG, saveAs, toneWav, UPLOAD_DIALOG } from '../harness/importing.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { repoRoot, saveScreenshot } from '../harness/program.mjs';
import { settledFolder } from '../harness/recording.mjs';
import { createUser, poll, signIn } from '../harness/service.mjs';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

const { service, launch } = await journeyFile('import', {
  afterEachTest: async (service) => {
    await service.control('DELETE', '/faults');
    await service.control('DELETE', '/journal');
  },
});

const recordings = async (account) => (await service.api(account.token, '/database/recordings?limit=100')).items;
const journal = async (route) => (await service.control('GET', `/journal?path=${encodeURIComponent(`/api${route}`)}`)).entries;

test('a 12 MB WAV goes up in chunks with progress, is transcribed and saved in its own folder under its own name', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  const file = path.join(home, 'Music', 'Team Sync.wav');
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, toneWav(380)); // 12,160,044 bytes: three chunks
  await service.control('POST', '/faults', { method: 'POST', path: '/file/chunked/upload', delay_ms: 1500 });
  await saveScreenshot(driver, 'import-home');

  const dialog = await pickFile(driver, file);
  await dialog.findElement(By.xpath(`.//span[normalize-space()="11.6 MB"]`));
  await saveScreenshot(driver, 'import-picked');
  await dialog.findElement(By.xpath('.//button[normalize-space()="Upload & Transcribe"]')).click();
  const shown = new Set();
  const status = By.xpath('//p[@aria-live="polite"]');
  await poll(async () => {
    const [line] = await driver.findElements(status);
    const text = line ? await line.getAttribute('textContent').catch(() => '') : '';
    const m = /^Uploading Team Sync\.wav\.\.\. (\d+)%$/.exec(text);
    if (m) shown.add(m[1]);
    if (shown.size === 1 && m) await saveScreenshot(driver, 'import-uploading');
    return shown.size >= 2 || /^Transcribing/.test(text);
  }, HANG_GUARD_MS, 'upload progress');
  assert.ok([...shown].every((p) => ['33', '67', '100'].includes(p)) && shown.size >= 1, `progress shown: ${[...shown]}`);
  await driver.wait(until.elementLocated(SAVE_DIALOG), HANG_GUARD_MS);
  await saveScreenshot(driver, 'import-save-dialog');
  await saveAs(driver, 'Local');

  const chunks = await journal('/file/chunked/upload');
  assert.equal(chunks.length, 3);
  const [item] = await recordings(account);
  assert.equal(item.recording_type, 'pre-recorded');
  const [started] = await journal('/database/pre-recorded/upload-chunked');
  const job = (await journal('/database/pre-recorded/')).filter((e) => e.path.endsWith('/status')).at(-1);
  assert.ok(started && job);
  assert.equal(item.pre_recorded_job_id, job.path.split('/').at(-2));
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), item.id);
  // The summary that follows the registration is the import's last write to the folder.
  const { names, transcript } = await settledFolder(folder, (t) => typeof t.summary === 'string');
  assert.deepEqual(names, ['Team Sync.wav', 'transcript.json']);
  assert.deepEqual(await readFile(path.join(folder, 'Team Sync.wav')), await readFile(file));
  assert.equal(transcript.segments[0].text, 'speech 1');
  assert.equal(item.file_url, path.join(folder, 'Team Sync.wav'));
  await saveScreenshot(driver, 'import-history');
});

test('an MP3 and an M4A are saved to a connected Google Drive', async () => {
  const account = await createUser(service);
  await service.control('POST', '/drives', { email: account.email, google: true });
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  for (const [fixture, name] of [['tones.mp3', 'Call.MP3'], ['tones.m4a', 'Memo.m4a']]) {
    const file = path.join(home, 'Documents', name);
    await mkdir(path.dirname(file), { recursive: true });
    await copyFile(path.join(repoRoot, 'devservice', 'test', 'fixtures', fixture), file);
    if ((await driver.getCurrentUrl()).endsWith('#/history')) {
      await driver.navigate().back();
      await driver.wait(until.elementLocated(By.css('button[aria-label="Upload a recording"]')), HANG_GUARD_MS);
    }
    const dialog = await pickFile(driver, file);
    await dialog.findElement(By.xpath('.//button[normalize-space()="Upload & Transcribe"]')).click();
    await saveAs(driver, 'Drive');
  }
  const items = await recordings(account);
  assert.equal(items.length, 2);
  for (const item of items) {
    assert.equal(item.recording_type, 'pre-recorded');
    assert.equal(item.file_location, 'google_drive');
    assert.ok(item.pre_recorded_job_id);
  }
  const uploads = await journal('/database/cloud/upload');
  assert.deepEqual(uploads.map((u) => u.parts.find((p) => p.name === 'audio_file').filename).sort(), ['Call.MP3', 'Memo.m4a']);
  assert.deepEqual(await readdir(path.join(home, 'Downloads')), []);
});

test('Cancel mid-upload stops the chunks and leaves no job; the next file starts at once and shows its failure', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  const large = path.join(home, 'Music', 'long.wav');
  const broken = path.join(home, 'Music', 'broken.wav');
  await mkdir(path.dirname(large), { recursive: true });
  await writeFile(large, toneWav(1000)); // 32 MB: seven chunks
  await writeFile(broken, 'these are meeting notes, not audio\n');
  await service.control('POST', '/faults', { method: 'POST', path: '/file/chunked/upload', delay_ms: 4000 });

  let dialog = await pickFile(driver, large);
  await dialog.findElement(By.xpath('.//button[normalize-space()="Upload & Transcribe"]')).click();
  await poll(async () => (await journal('/file/chunked/upload')).length >= 1, HANG_GUARD_MS, 'the first chunk');
  await dialog.findElement(By.xpath('.//button[normalize-space()="Cancel"]')).click();
  await driver.wait(gone(driver, UPLOAD_DIALOG), HANG_GUARD_MS);
  await new Promise((r) => setTimeout(r, 5000)); // longer than a delayed chunk: a running loop would send another
  assert.equal((await journal('/file/chunked/upload')).length, 1);
  assert.equal((await journal('/database/pre-recorded/upload-chunked')).length, 0);
  assert.equal((await service.api(account.token, '/database/pre-recorded/active')).job_id, undefined);

  await service.control('DELETE', '/faults');
  dialog = await pickFile(driver, broken);
  await dialog.findElement(By.xpath('.//button[normalize-space()="Upload & Transcribe"]')).click();
  const alert = await driver.wait(until.elementLocated(By.css('[role="dialog"] [role="alert"]')), HANG_GUARD_MS);
  assert.equal(await alert.getText(), 'The audio could not be decoded: Could not determine type of stream.');
  await saveScreenshot(driver, 'import-failed');
});
