// A finished take reaching this computer and the service: saved locally and registered, parked
// while the service is away and brought over when it is back, and kept through a quit mid-save.
import assert from 'node:assert/strict';
import { readFile, readdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { journeyFile } from '../harness/journey.mjs';
import { inPage, saveScreenshot, signalProgram } from '../harness/program.mjs';
import { recordAndSave, recordFor, settledFolder, startRecording, userFolder } from '../harness/recording.mjs';
import { createUser, poll, signedInAgain, signIn } from '../harness/service.mjs';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

const WAV_HEADER_BYTES = 44;
const BYTES_PER_SECOND = 32_000; // 16 kHz, 16-bit mono

const { service, launch, programs } = await journeyFile('saving', {
  afterEachTest: async (service) => {
    await service.start();
    await service.control('DELETE', '/faults');
  },
});

// The one recording folder of this user: a whole WAV and a readable transcript, nothing else.
async function savedRecording(home, user) {
  const ids = await readdir(userFolder(home, user));
  assert.equal(ids.length, 1, `recordings on disk: ${ids}`);
  const folder = path.join(userFolder(home, user), ids[0]);
  // The take's own copy from while it was recorded goes just after the save has parked it.
  const { names, transcript } = await settledFolder(folder);
  assert.deepEqual(names, ['recording.wav', 'transcript.json']);
  const wav = await readFile(path.join(folder, 'recording.wav'));
  assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(4), wav.length - 8, 'RIFF size matches the file');
  assert.equal(wav.readUInt32LE(40), wav.length - WAV_HEADER_BYTES, 'data size matches the file');
  assert.ok(Array.isArray(transcript.segments));
  return { id: ids[0], folder, seconds: (wav.length - WAV_HEADER_BYTES) / BYTES_PER_SECOND, transcript };
}

const listed = async (account) => (await service.api(account.token, '/database/recordings?limit=100')).items;

const badge = By.xpath('//span[contains(., "waiting to sync") or contains(., "Syncing")]');

test('a take saved locally lands in Downloads/Zorpavello/<user>/<recording>/ and the service lists it', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  await recordAndSave(driver, 4);

  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the registration');
  const saved = await savedRecording(home, account.user);
  assert.ok(saved.seconds >= 3.5, `${saved.seconds} s of audio`);
  assert.equal(items.length, 1);
  assert.equal(items[0].id, saved.id);
  assert.equal(items[0].file_url, path.join(saved.folder, 'recording.wav'));
  assert.equal(items[0].transcript_location, path.join(saved.folder, 'transcript.json'));
  assert.equal(saved.transcript.segments.map((s) => s.text).join(' ').startsWith('speech 1'), true);
});

test('a take saved while the service is away is parked, shown on Home, and synced on the online event', async () => {
  const account = await createUser(service);
  const { driver, home } = await launch();
  await signIn(driver, service, account.email);
  await service.stop();
  await recordAndSave(driver, 3);

  // The save's own sync attempt fails too, and leaves the recording waiting.
  const waiting = By.xpath('//span[normalize-space()="1 recording waiting to sync"]');
  await driver.wait(until.elementLocated(waiting), HANG_GUARD_MS, 'the parked recording on Home');
  const parked = await savedRecording(home, account.user);
  await saveScreenshot(driver, 'saving-parked-home');

  await service.start();
  assert.equal((await listed(account)).length, 0, 'nothing reached the service while it was away');
  await driver.executeScript("window.dispatchEvent(new Event('online'))");
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the sync after the online event');
  assert.equal(items[0].id, parked.id);
  await driver.wait(gone(driver, badge), HANG_GUARD_MS, 'the badge to go');
  // A local recording stays on this computer after it is registered.
  await savedRecording(home, account.user);
});

test('quitting during a save loses nothing: after a restart the recording is registered', async () => {
  const account = await createUser(service);
  // The registration hangs: the save is still running when the quit comes.
  await service.control('POST', '/faults', { method: 'POST', path: '/database/upload', delay_ms: 60_000, drop: true, count: 1 });
  const first = await launch();
  await signIn(first.driver, service, account.email);
  await recordAndSave(first.driver, 3);
  await poll(async () => (await service.control('GET', '/journal?path=/api/database/upload')).entries.length > 0, HANG_GUARD_MS, 'the registration request');

  await inPage(first.driver, `(call) => { call('window.close', { label: 'main' }); return Promise.resolve(); }`);
  // The quit flow gives saving 30 s, then exits.
  await poll(async () => first.driver.getTitle().then(() => false, () => true), HANG_GUARD_MS, 'the program to exit');
  assert.equal((await listed(account)).length, 0, 'the hung registration never arrived');
  const parked = await savedRecording(first.home, account.user);
  await first.stop({ keepHome: true });
  programs.splice(programs.indexOf(first), 1);

  const second = await launch({ home: first.home });
  // Without a keyring the session lived in memory only, and this start asks for a sign-in.
  await signedInAgain(second.driver, service, account.email);
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the sync after the restart');
  assert.equal(items.length, 1);
  assert.equal(items[0].id, parked.id);
  const after = await savedRecording(second.home, account.user);
  assert.equal((await stat(path.join(after.folder, 'recording.wav'))).size, parked.seconds * BYTES_PER_SECOND + WAV_HEADER_BYTES);
});

test('SIGTERM during a take runs the quit flow: the take is saved and registered before the program ends', async () => {
  const account = await createUser(service);
  const program = await launch();
  await signIn(program.driver, service, account.email);
  await startRecording(program.driver);
  await recordFor(program.driver, 3);
  // As `kill <pid>`, or the end of the desktop session, sends it.
  await signalProgram(program, 'SIGTERM');
  const saved = await savedRecording(program.home, account.user);
  assert.ok(saved.seconds >= 2.5, `${saved.seconds} s of audio`);
  assert.deepEqual((await listed(account)).map((item) => item.id), [saved.id], 'registered before the exit');
});
