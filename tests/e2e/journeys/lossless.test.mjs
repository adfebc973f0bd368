// A recording once made is never lost: not when the program is killed mid-take, not when the
// page's web process ends, not when the session is revoked during a take or with recordings
// parked, and not when the program quits while a long gap is being filled.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, readdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { By, until } from 'selenium-webdriver';
import { journeyFile } from '../harness/journey.mjs';
import { inPage, saveScreenshot } from '../harness/program.mjs';
import { noticeText, recordFor, settledFolder, startRecording, stopRecording, syntheticModel } from '../harness/recording.mjs';
import { createUser, poll, signIn } from '../harness/service.mjs';

const run = promisify(execFile);
const WAV_HEADER_BYTES = 44;
const BYTES_PER_SECOND = 32_000;

const { service, launch: launchProgram, programs } = await journeyFile('lossless', {
  afterEachTest: async (service) => {
    await service.start();
    await service.control('DELETE', '/faults');
    await service.control('DELETE', '/journal');
    await service.control('PUT', '/stream', { refuse_languages: [], drop_after_frames: null });
  },
});
let model;

before(async () => {
  model = await syntheticModel();
});
after(async () => {
  await model?.remove();
});

// With the tiny speech model unless `withModel` is false: a pass of it is slow on a loaded
// machine, so journeys that only need the audio kept go without it (gaps are then noted, not filled).
async function launch({ withModel = true, ...options } = {}) {
  return launchProgram({ ...options, env: { ...(withModel ? { ZV_RESOURCE_DIR: model.dir } : {}), ...options.env } });
}

// The processes under `pid`, as [pid, command name] pairs.
async function descendants(pid) {
  const { stdout } = await run('ps', ['-e', '-o', 'pid=,ppid=,comm=']);
  const rows = stdout.trim().split('\n').map((line) => line.trim().split(/\s+/));
  const found = [];
  const walk = (parent) => {
    for (const [child, ppid, name] of rows) {
      if (ppid === String(parent)) {
        found.push([Number(child), name]);
        walk(child);
      }
    }
  };
  walk(pid);
  return found;
}

const programPid = async (program) => (await descendants(program.driverPid)).find(([, name]) => name === 'zorpavello')?.[0];

const userFolder = (home, user) => path.join(home, 'Downloads', 'Zorpavello', String(user.id));

// Every recording folder of the user, once the writes `done` waits for are over (by default
// none but those under way): a whole WAV, a readable transcript and nothing else.
async function recordingsOnDisk(home, user, done) {
  const found = [];
  for (const id of await readdir(userFolder(home, user))) {
    const folder = path.join(userFolder(home, user), id);
    const { names, transcript } = await settledFolder(folder, done);
    assert.deepEqual(names, ['recording.wav', 'transcript.json'], `files of ${id}`);
    const wav = await readFile(path.join(folder, 'recording.wav'));
    assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
    assert.equal(wav.readUInt32LE(40), wav.length - WAV_HEADER_BYTES, 'data size matches the file');
    assert.ok(Array.isArray(transcript.segments));
    found.push({ id, folder, seconds: (wav.length - WAV_HEADER_BYTES) / BYTES_PER_SECOND, transcript });
  }
  return found;
}

const listed = async (account) => (await service.api(account.token, '/database/recordings?limit=100')).items;
const registrations = async () => (await service.control('GET', '/journal?path=/api/database/upload')).entries.filter((e) => e.status === 200);
const waitingBadge = (count) =>
  By.xpath(`//span[normalize-space()="${count} recording${count === 1 ? '' : 's'} waiting to sync"]`);
const START = By.css('button[aria-label="Start Recording"]');
const SIGN_IN = By.css('input[placeholder="Enter your email"]');

// After a restart with the same home: signed in already when the keyring kept the session.
async function signedInAgain(driver, account) {
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"], input[placeholder="Enter your email"]')), 20_000);
  if ((await driver.findElements(SIGN_IN)).length > 0) await signIn(driver, service, account.email);
}

async function saveFromReview(driver) {
  await driver.findElement(By.xpath('//button[normalize-space()="Save Recording"]')).click();
}

test('killed 20 s into a take: after a restart the take is on Home, parked with its audio, and syncs', async () => {
  const account = await createUser(service);
  const first = await launch();
  await signIn(first.driver, service, account.email);
  // Nothing may reach the service until the restart: the sync is then what brings the take.
  await service.stop();
  await startRecording(first.driver);
  await recordFor(first.driver, 20);
  process.kill(await programPid(first), 'SIGKILL');
  await first.stop({ keepHome: true });
  programs.splice(programs.indexOf(first), 1);

  const second = await launch({ home: first.home });
  await driver2Home(second, account);
  const [recovered] = await recordingsOnDisk(second.home, account.user);
  assert.ok(recovered.seconds >= 15, `${recovered.seconds} s of audio survived`);
  await saveScreenshot(second.driver, 'lossless-recovered-home');

  await service.start();
  await second.driver.executeScript("window.dispatchEvent(new Event('online'))");
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, 20_000, 'the recovered take to sync');
  assert.equal(items[0].id, recovered.id);
  assert.match(items[0].file_name, /^Meeting - /);
});

// Signed in (again, if the keyring did not keep the session), with one parked take on Home.
async function driver2Home(program, account) {
  await signedInAgain(program.driver, account).catch(async () => {
    // The sign-in needs the service; bring it up for that only.
    await service.start();
    await signIn(program.driver, service, account.email);
    await service.stop();
  });
  await program.driver.wait(until.elementLocated(waitingBadge(1)), 20_000, 'the recovered take on Home');
}

test('the web process ends during a take: the page comes back and the take is recovered', async () => {
  const account = await createUser(service);
  const program = await launch();
  const { driver } = program;
  await signIn(driver, service, account.email);
  await startRecording(driver);
  await recordFor(driver, 8);
  const pid = await programPid(program);
  const web = (await descendants(pid)).filter(([, name]) => name.startsWith('WebKitWebProces'));
  assert.ok(web.length > 0, 'the program runs web processes');
  for (const [webPid] of web) process.kill(webPid, 'SIGKILL');

  // The driver loses its hold on a page whose process ended, so what shows the page is back is
  // the page's own work: it recovers the take and, the service being there, syncs it at once.
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, 60_000, 'the page back, recovering and syncing the take');
  // Both windows' pages live in the one web process: both come back.
  assert.match(program.log.join(''), /the web process of the window main ended \(crash\); loading its page again/);
  assert.match(program.log.join(''), /the web process of the window floater ended \(crash\); loading its page again/);
  const [onDisk] = await recordingsOnDisk(program.home, account.user);
  assert.equal(items[0].id, onDisk.id);
  assert.ok(onDisk.seconds >= 3, `${onDisk.seconds} s of audio survived`);
});

test('a session revoked during a take: the take goes on, Stop and Save keep it, and it syncs once after sign-in', async () => {
  const account = await createUser(service);
  const program = await launch({ withModel: false });
  const { driver } = program;
  await signIn(driver, service, account.email);
  await startRecording(driver);
  await recordFor(driver, 3);
  await service.control('POST', '/sessions/revoke', { email: account.email });
  // A drop and a resume make the take ask the service for a new streaming key: answered 401.
  await service.control('PUT', '/stream', { drop_after_frames: 1 });
  await driver.wait(async () => /connection lost/.test(await noticeText(driver)), 15_000, 'the lost-connection notice');
  await driver.findElement(By.css('button[aria-label="Pause"]')).click();
  await driver.findElement(By.css('button[aria-label="Resume"]')).click();
  await poll(async () => (await service.control('GET', '/journal?path=/api/deepgram/token')).entries.some((e) => e.status === 401), 15_000, 'the 401 during the take');
  const timer = await driver.findElement(By.css('[data-testid="recording-timer"]'));
  const before = await timer.getText();
  await recordFor(driver, 8);
  assert.notEqual(await timer.getText(), before, 'capture went on after the session ended');

  await stopRecording(driver, { timeoutMs: 120_000 });
  await saveFromReview(driver);
  await driver.wait(until.elementLocated(SIGN_IN), 20_000, 'sign-in once the take is saved');
  const [parked] = await recordingsOnDisk(program.home, account.user);
  assert.ok(parked.seconds >= 7, `${parked.seconds} s of audio kept`);
  assert.equal((await registrations()).length, 0, 'nothing registered with the ended session');

  await signIn(driver, service, account.email);
  await poll(async () => (await registrations()).length > 0, 20_000, 'the sync after sign-in');
  // Once the queue is empty no sync run can take the recording again.
  await driver.wait(async () => (await driver.findElements(By.xpath('//span[contains(., "waiting to sync")]'))).length === 0, 20_000, 'the queue emptied');
  const fresh = { token: (await service.control('POST', '/sessions', { email: account.email })).token };
  const items = await listed(fresh);
  assert.deepEqual(items.map((item) => item.id), [parked.id]);
  assert.equal((await registrations()).length, 1, 'registered exactly once');
});

test('three parked recordings and a revoked session: all three are kept and sync after sign-in', async () => {
  const account = await createUser(service);
  const program = await launch({ withModel: false });
  const { driver } = program;
  await signIn(driver, service, account.email);
  // The service is away for all three takes: each runs without a live transcript (and, with no
  // model here, without on-device text), and each save is parked.
  await service.stop();
  for (let i = 0; i < 3; i++) {
    await startRecording(driver);
    await recordFor(driver, 2);
    await stopRecording(driver, { timeoutMs: 60_000 });
    await saveFromReview(driver);
    await driver.wait(until.elementLocated(START), 20_000);
  }
  await driver.wait(until.elementLocated(waitingBadge(3)), 20_000, 'three parked recordings');
  await service.start();
  await service.control('POST', '/sessions/revoke', { email: account.email });
  await driver.executeScript("window.dispatchEvent(new Event('online'))");
  await driver.wait(until.elementLocated(SIGN_IN), 20_000, 'signed out by the 401');
  assert.equal((await recordingsOnDisk(program.home, account.user)).length, 3, 'all three kept');
  assert.equal((await registrations()).length, 0);

  await signIn(driver, service, account.email);
  const fresh = { token: (await service.control('POST', '/sessions', { email: account.email })).token };
  await poll(async () => (await listed(fresh)).length === 3, 30_000, 'all three synced');
  await driver.wait(async () => (await driver.findElements(By.xpath('//span[contains(., "waiting to sync")]'))).length === 0, 15_000);
});

test('quit while a long gap is filled: the folder is whole and the recording syncs after a restart', async () => {
  const account = await createUser(service);
  // The socket drops 2 s in: the rest of the take is a gap the machine fills at Stop.
  await service.control('PUT', '/stream', { drop_after_frames: 20 });
  const first = await launch();
  await signIn(first.driver, service, account.email);
  await startRecording(first.driver);
  await recordFor(first.driver, 45);
  await first.driver.findElement(By.css('button[aria-label="Stop"]')).click();
  await first.driver.wait(until.elementLocated(By.xpath('//*[contains(., "Transcribing on this device")]')), 30_000, 'the gap being filled');
  await service.stop();
  await inPage(first.driver, `(call) => { call('window.close', { label: 'main' }); return Promise.resolve(); }`);
  await poll(async () => first.driver.getTitle().then(() => false, () => true), 60_000, 'the program to exit');
  const [kept] = await recordingsOnDisk(first.home, account.user);
  assert.ok(kept.seconds >= 44, `${kept.seconds} s of audio kept`);
  await first.stop({ keepHome: true });
  programs.splice(programs.indexOf(first), 1);

  await service.start();
  const second = await launch({ home: first.home });
  await signedInAgain(second.driver, account);
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, 30_000, 'the sync after the restart');
  assert.equal(items[0].id, kept.id);
  // The stretches left without text are transcribed on this device after the restart.
  const [after] = await recordingsOnDisk(second.home, account.user, (t) => !t.untranscribed?.length);
  assert.equal((await stat(path.join(after.folder, 'recording.wav'))).size, kept.seconds * BYTES_PER_SECOND + WAV_HEADER_BYTES);
});
