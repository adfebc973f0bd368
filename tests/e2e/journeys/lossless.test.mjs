// A recording once made is never lost: not when the program is killed mid-take, not when the
// page's web process ends, not when the session is revoked during a take or with recordings
// parked, and not when the program quits while a long gap is being filled.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { appendFile, mkdir, readFile, readdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { By, until } from 'selenium-webdriver';
import { journeyFile } from '../harness/journey.mjs';
import { inPage, saveLog, saveScreenshot } from '../harness/program.mjs';
import { noticeText, recordFor, settledFolder, startRecording, stopRecording, toneWav, withSyntheticModel, transcriptText, userFolder } from '../harness/recording.mjs';
import { addSettings, createUser, poll, settingsFile, signedInAgain, signedInHome, signIn } from '../harness/service.mjs';
import { processTree, pssKiB } from '../../../bench/harness/processes.mjs';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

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
const launch = withSyntheticModel(launchProgram);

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
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the recovered take to sync');
  assert.equal(items[0].id, recovered.id);
  assert.match(items[0].file_name, /^Meeting - /);
});

// Signed in (again, if the keyring did not keep the session), with one parked take on Home.
async function driver2Home(program, account) {
  await signedInAgain(program.driver, service, account.email).catch(async () => {
    // The sign-in needs the service; bring it up for that only.
    await service.start();
    await signIn(program.driver, service, account.email);
    await service.stop();
  });
  await program.driver.wait(until.elementLocated(waitingBadge(1)), HANG_GUARD_MS, 'the recovered take on Home');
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
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the page back, recovering and syncing the take');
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
  await driver.wait(async () => /connection lost/.test(await noticeText(driver)), HANG_GUARD_MS, 'the lost-connection notice');
  await driver.findElement(By.css('button[aria-label="Pause"]')).click();
  await driver.findElement(By.css('button[aria-label="Resume"]')).click();
  await poll(async () => (await service.control('GET', '/journal?path=/api/deepgram/token')).entries.some((e) => e.status === 401), HANG_GUARD_MS, 'the 401 during the take');
  const timer = await driver.findElement(By.css('[data-testid="recording-timer"]'));
  const before = await timer.getText();
  await recordFor(driver, 8);
  assert.notEqual(await timer.getText(), before, 'capture went on after the session ended');

  await stopRecording(driver);
  await saveFromReview(driver);
  await driver.wait(until.elementLocated(SIGN_IN), HANG_GUARD_MS, 'sign-in once the take is saved');
  const [parked] = await recordingsOnDisk(program.home, account.user);
  assert.ok(parked.seconds >= 7, `${parked.seconds} s of audio kept`);
  assert.equal((await registrations()).length, 0, 'nothing registered with the ended session');

  await signIn(driver, service, account.email);
  await poll(async () => (await registrations()).length > 0, HANG_GUARD_MS, 'the sync after sign-in');
  // Once the queue is empty no sync run can take the recording again.
  await driver.wait(gone(driver, By.xpath('//span[contains(., "waiting to sync")]')), HANG_GUARD_MS, 'the queue emptied');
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
    await stopRecording(driver);
    await saveFromReview(driver);
    await driver.wait(until.elementLocated(START), HANG_GUARD_MS);
  }
  await driver.wait(until.elementLocated(waitingBadge(3)), HANG_GUARD_MS, 'three parked recordings');
  await service.start();
  await service.control('POST', '/sessions/revoke', { email: account.email });
  await driver.executeScript("window.dispatchEvent(new Event('online'))");
  await driver.wait(until.elementLocated(SIGN_IN), HANG_GUARD_MS, 'signed out by the 401');
  assert.equal((await recordingsOnDisk(program.home, account.user)).length, 3, 'all three kept');
  assert.equal((await registrations()).length, 0);

  await signIn(driver, service, account.email);
  const fresh = { token: (await service.control('POST', '/sessions', { email: account.email })).token };
  await poll(async () => (await listed(fresh)).length === 3, HANG_GUARD_MS, 'all three synced');
  await driver.wait(gone(driver, By.xpath('//span[contains(., "waiting to sync")]')), HANG_GUARD_MS);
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
  await first.driver.wait(until.elementLocated(By.xpath('//*[contains(., "Transcribing on this device")]')), HANG_GUARD_MS, 'the gap being filled');
  await service.stop();
  await inPage(first.driver, `(call) => { call('window.close', { label: 'main' }); return Promise.resolve(); }`);
  await poll(async () => first.driver.getTitle().then(() => false, () => true), HANG_GUARD_MS, 'the program to exit');
  const [kept] = await recordingsOnDisk(first.home, account.user);
  assert.ok(kept.seconds >= 44, `${kept.seconds} s of audio kept`);
  await first.stop({ keepHome: true });
  programs.splice(programs.indexOf(first), 1);

  await service.start();
  const second = await launch({ home: first.home });
  await signedInAgain(second.driver, service, account.email);
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the sync after the restart');
  assert.equal(items[0].id, kept.id);
  // The stretches left without text are transcribed on this device after the restart.
  const [after] = await recordingsOnDisk(second.home, account.user, (t) => !t.untranscribed?.length);
  assert.equal((await stat(path.join(after.folder, 'recording.wav'))).size, kept.seconds * BYTES_PER_SECOND + WAV_HEADER_BYTES);
});

// --- second pass: what recovery, the gap filling and the settings file may never lose ---

// A take a killed program left: listed, its audio in take.pcm as the journal writes it (a block
// of 5 s at a time, a tone that changes every block) and its take.json.
async function leaveTake(home, user, seconds) {
  const id = randomUUID();
  const folder = path.join(userFolder(home, user), id);
  await mkdir(folder, { recursive: true });
  const pcm = path.join(folder, 'take.pcm');
  await writeFile(pcm, Buffer.alloc(0));
  const block = Buffer.alloc(5 * BYTES_PER_SECOND);
  for (let at = 0; at < seconds; at += 5) {
    for (let i = 0; i < block.length / 2; i++) block.writeInt16LE(Math.round(4000 * Math.sin((2 * Math.PI * (200 + (at % 300)) * i) / 16_000)), i * 2);
    await appendFile(pcm, block.subarray(0, Math.min(5, seconds - at) * BYTES_PER_SECOND));
  }
  await writeFile(path.join(folder, 'take.json'), JSON.stringify({ segments: [{ text: 'kept', start: 0, end: 1 }], untranscribed: [], writtenAt: new Date().toISOString() }));
  return { id, folder, take: { id, userId: user.id, startedAt: new Date(Date.now() - seconds * 1000).toISOString(), language: 'english' } };
}

// Sums the Pss of the program's web processes every 50 ms until `done` holds; answers the peak in MiB.
async function webPeakWhile(program, done) {
  let peak = 0;
  for (;;) {
    const pid = await programPid(program);
    if (pid) {
      const web = processTree(pid).filter((p) => {
        try {
          return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      });
      peak = Math.max(peak, pssKiB(web) / 1024);
    }
    if (await done()) return peak;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const recovered = (folder, seconds) => async () => {
  try {
    const names = await readdir(folder);
    return !names.includes('take.pcm') && (await stat(path.join(folder, 'recording.wav'))).size === WAV_HEADER_BYTES + seconds * BYTES_PER_SECOND;
  } catch {
    return false;
  }
};

test('a 2-hour take left by a killed program comes back whole without the page holding it, and a take started meanwhile is left alone', async () => {
  const peaks = [];
  // Two runs alike but for the length of the take left, measured; then one with a new take started at once.
  for (const [seconds, alongside] of [[10, false], [2 * 60 * 60, false], [2 * 60 * 60, true]]) {
    const account = await createUser(service);
    const home = await signedInHome(service, account.email);
    const left = await leaveTake(home, account.user, seconds);
    await addSettings(home, { unsavedTakes: [left.take] });
    const program = await launch({ home, withModel: false });
    // What the window says is kept by the page from its load on: a notice stays only 5 s.
    await program.driver.executeScript(`
      window.__notices = [];
      const note = (node) => node.querySelectorAll?.('[role="status"]').forEach((n) => window.__notices.push(n.textContent));
      note(document.body);
      new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach((n) => {
        if (n.matches?.('[role="status"]')) window.__notices.push(n.textContent); else note(n);
      }))).observe(document.body, { childList: true, subtree: true });`);
    const started = alongside ? startRecording(program.driver) : null;
    const peak = await webPeakWhile(program, recovered(left.folder, seconds));
    if (!alongside) peaks.push(peak);
    const said = await program.driver.executeScript('return window.__notices');
    assert.ok(said.some((text) => /was recovered and saved; recording stopped at/.test(text)), `the window said what was kept: ${said}`);
    // (With a take running, its folder holds its journal until it is saved.)
    let onDisk = alongside ? [] : await recordingsOnDisk(home, account.user);
    if (alongside) {
      // The take started while the long one was recovered is still its own, running take.
      await started;
      await recordFor(program.driver, 5);
      await stopRecording(program.driver);
      await saveFromReview(program.driver);
      await program.driver.wait(until.elementLocated(START), HANG_GUARD_MS);
      await poll(async () => (await listed(account)).length >= 2, HANG_GUARD_MS, 'both takes registered');
      onDisk = await recordingsOnDisk(home, account.user);
      assert.equal(onDisk.length, 2);
      assert.ok(onDisk.some((r) => r.id !== left.id && r.seconds >= 4), 'the new take kept all of its audio');
    }
    const long = onDisk.find((r) => r.id === left.id);
    assert.equal(long.seconds, seconds);
    assert.deepEqual(long.transcript.segments.map((s) => s.text), ['kept']);
    await saveLog(program.log, `lossless-recovery-${seconds}s${alongside ? '-alongside' : ''}`);
    await program.stop();
    programs.splice(programs.indexOf(program), 1);
  }
  console.log(
    `[lossless] web processes' Pss peak during recovery: ${peaks[0].toFixed(1)} MiB for a 10 s take, ${peaks[1].toFixed(1)} MiB for a 2-hour take ` +
      `(${(2 * 60 * 60 * BYTES_PER_SECOND / 2 ** 20).toFixed(0)} MiB of audio): growth ${(peaks[1] - peaks[0]).toFixed(1)} MiB`,
  );
});

test('quit while an on-device take is processed: after a restart each passage is in the transcript once', async () => {
  const account = await createUser(service);
  // No socket opens: the take is transcribed on this machine every 15 s.
  await service.control('PUT', '/stream', { refuse_languages: ['en', 'en-US', 'en-GB', 'multi'] });
  const first = await launch();
  await signIn(first.driver, service, account.email);
  await startRecording(first.driver);
  await first.driver.wait(async () => /transcribing on this device/.test(await noticeText(first.driver)), HANG_GUARD_MS);
  // The first on-device pass comes 15 s in; a few seconds more are left for the stop-time pass.
  await first.driver.wait(async () => !(await transcriptText(first.driver)).startsWith('Live transcript will appear here'), HANG_GUARD_MS, 'an on-device pass');
  // The engine runs one transcription at a time: a long one asked for now, seconds before Stop,
  // keeps the stop-time pass waiting past the quit's 30 s, so the quit comes during processing.
  await inPage(first.driver, `(call) => {
    const samples = 16000 * 900;
    const wav = new Uint8Array(44 + samples * 2);
    const view = new DataView(wav.buffer);
    [...'RIFF'].forEach((c, i) => view.setUint8(i, c.charCodeAt(0)));
    view.setUint32(4, 36 + samples * 2, true);
    [...'WAVEfmt '].forEach((c, i) => view.setUint8(8 + i, c.charCodeAt(0)));
    view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
    view.setUint32(24, 16000, true); view.setUint32(28, 32000, true); view.setUint16(32, 2, true); view.setUint16(34, 16, true);
    [...'data'].forEach((c, i) => view.setUint8(36 + i, c.charCodeAt(0)));
    view.setUint32(40, samples * 2, true);
    for (let i = 0; i < samples; i++) view.setInt16(44 + i * 2, Math.round(3000 * Math.sin(i / 7)), true);
    call('offline_whisper_transcribe', wav, { 'x-language': 'en' }).catch(() => {});
    return Promise.resolve();
  }`);
  await recordFor(first.driver, 22);
  await first.driver.findElement(By.css('button[aria-label="Stop"]')).click();
  await first.driver.wait(until.elementLocated(By.xpath('//*[contains(., "Processing...")]')), HANG_GUARD_MS, 'the stop-time pass');
  await inPage(first.driver, `(call) => { call('window.close', { label: 'main' }); return Promise.resolve(); }`);
  await poll(async () => first.driver.getTitle().then(() => false, () => true), HANG_GUARD_MS, 'the program to exit');
  await first.stop({ keepHome: true });
  programs.splice(programs.indexOf(first), 1);
  // Parked at the quit: the text of the live passes is kept, and only what came after them (or,
  // when the pass finished within the quit's time, nothing) waits for the next start.
  const [atQuit] = await recordingsOnDisk(first.home, account.user);
  console.log(`[lossless] left untranscribed at the quit: ${JSON.stringify(atQuit.transcript.untranscribed ?? [])}`);
  assert.ok((atQuit.transcript.untranscribed ?? []).every((range) => range.start > 0), 'no stretch with kept text is marked');

  const second = await launch({ home: first.home });
  await signedInAgain(second.driver, service, account.email);
  await poll(async () => (await listed(account)).length > 0, HANG_GUARD_MS, 'the recording filled and registered');
  const [kept] = await recordingsOnDisk(second.home, account.user);
  assert.deepEqual(kept.transcript.untranscribed ?? [], []);
  // The text kept at the quit is there once, and what the restart added lies in the marked stretch.
  const key = (segment) => `${segment.start}-${segment.end}-${segment.text}`;
  const before = new Set(atQuit.transcript.segments.map(key));
  assert.ok(before.size > 0, 'the live passes gave text');
  assert.deepEqual(kept.transcript.segments.filter((segment) => before.has(key(segment))).length, before.size);
  const from = (atQuit.transcript.untranscribed ?? [])[0]?.start ?? Infinity;
  const added = kept.transcript.segments.filter((segment) => !before.has(key(segment)));
  assert.ok(added.every((segment) => segment.start >= from - 0.05), `added only after ${from} s: ${JSON.stringify(added)}`);
});

test('a cloud-bound parked recording with a gap is uploaded with the text of the gap', async () => {
  const account = await createUser(service);
  const home = await signedInHome(service, account.email);
  const id = randomUUID();
  const folder = path.join(userFolder(home, account.user), id);
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'recording.wav'), toneWav(6));
  await writeFile(path.join(folder, 'transcript.json'), JSON.stringify({ segments: [{ text: 'before the gap', start: 0, end: 1 }], summary: null, action_items: null, untranscribed: [{ start: 1, end: 6 }] }));
  await addSettings(home, {
    pendingRecordingSync: [{
      id, userId: account.user.id, kind: 'upload-cloud', title: 'Parked with a gap', tags: [], audioPath: path.join(folder, 'recording.wav'),
      audioFileName: 'recording.wav', transcriptPath: path.join(folder, 'transcript.json'), durationSeconds: 6, language: 'english',
      recordingType: 'live', createdAt: new Date().toISOString(), cloudProvider: 's3', attachments: [], attempts: 0, lastError: null,
    }],
  });
  const program = await launch({ home });
  await signedInAgain(program.driver, service, account.email);
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the upload');
  assert.equal(items[0].id, id);
  const content = await service.api(account.token, `/database/recording/${id}/platform-s3-access`);
  const segments = content.transcript_data.segments;
  assert.equal(segments[0][3], 'before the gap');
  assert.ok(segments.length > 1 && segments.slice(1).every(([start]) => start >= 1), `the gap's text: ${JSON.stringify(segments)}`);
  // Uploaded, the folder goes and stays gone: nothing was written into it afterwards.
  const gone = () => readdir(folder).then(() => false, (error) => error.code === 'ENOENT');
  await poll(gone, HANG_GUARD_MS, 'the local copy to go');
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  assert.ok(await gone(), 'nothing was written into the folder after the upload');
});

test('a settings file emptied while the program was away: after sign-in the parked recording is still listed and syncs', async () => {
  const account = await createUser(service);
  const first = await launch({ withModel: false });
  await signIn(first.driver, service, account.email);
  await service.stop();
  await startRecording(first.driver);
  await recordFor(first.driver, 3);
  await stopRecording(first.driver);
  await saveFromReview(first.driver);
  await first.driver.wait(until.elementLocated(waitingBadge(1)), HANG_GUARD_MS, 'the parked recording');
  await first.stop({ keepHome: true });
  programs.splice(programs.indexOf(first), 1);
  const [parked] = await recordingsOnDisk(first.home, account.user);
  await writeFile(settingsFile(first.home), '');

  await service.start();
  const second = await launch({ home: first.home, withModel: false });
  await second.driver.wait(until.elementLocated(SIGN_IN), HANG_GUARD_MS, 'signed out: the file could not be read');
  await signIn(second.driver, service, account.email);
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the parked recording synced');
  assert.deepEqual(items.map((item) => item.id), [parked.id]);
  assert.equal(await readFile(`${settingsFile(first.home)}.bad`, 'utf8'), '');
});
