// A recording once made is never lost, third pass: not when the disk fills during the take, not
// when the clock moves during it, not when its stretches without text outlive its registration,
// not when Downloads is renamed, and not when its user logs out and another signs in before it
// has gone out. Each ends on a restart, judged by what the disk and the service hold.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { access, mkdir, open, readFile, readdir, rename, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { By, until } from 'selenium-webdriver';
import { alertDialog } from '../harness/access.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { inPage, killProgram } from '../harness/program.mjs';
import { journalHolds, recordAndSave, recordFor, saveReviewed, settledFolder, startRecording, stopRecording, toneWav, withSyntheticModel, userFolder } from '../harness/recording.mjs';
import { addSettings, createUser, logOut, poll, settingsFile, signedInAgain, signedInHome, signIn } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const run = promisify(execFile);
const WAV_HEADER_BYTES = 44;
const BYTES_PER_SECOND = 32_000; // 16 kHz, 16-bit mono

const { service, launch: launchProgram, programs } = await journeyFile('lossless-third', {
  afterEachTest: async (service) => {
    await service.start();
    await service.control('DELETE', '/faults');
    await service.control('DELETE', '/journal');
  },
});
const launch = withSyntheticModel(launchProgram);

const START = By.css('button[aria-label="Start Recording"]');
const SAVE_FAILED = alertDialog("Couldn't Save Recording");

const listed = async (account) => (await service.api(account.token, '/database/recordings?limit=100')).items;
// A session of the service's own for reading a user's account, whatever the program did to its session.
const reader = async (account) => ({ token: (await service.control('POST', '/sessions', { email: account.email })).token });
const requests = async (method, route) => (await service.control('GET', `/journal?method=${method}&path=/api${route}`)).entries;
const parked = async (home) => JSON.parse(await readFile(settingsFile(home), 'utf8')).pendingRecordingSync ?? [];
const exists = (file) => access(file).then(() => true, () => false);
const timerSeconds = async (driver) =>
  (await driver.findElement(By.css('[data-testid="recording-timer"]')).getText()).split(':').reduce((total, part) => total * 60 + Number(part), 0);

// Stops the program through the quit flow and waits until it has exited; its home stays. With
// nothing to wait for, the program may be gone before the script's answer is: the exit says it went.
async function quit(program) {
  await inPage(program.driver, `(call) => { call('window.close', { label: 'main' }); return Promise.resolve(); }`).catch(() => {});
  await poll(async () => program.driver.getTitle().then(() => false, () => true), HANG_GUARD_MS, 'the program to exit');
  await program.stop({ keepHome: true });
  programs.splice(programs.indexOf(program), 1);
}

async function killed(program) {
  await killProgram(program);
  await program.stop({ keepHome: true });
  programs.splice(programs.indexOf(program), 1);
}

// A recording folder once its writes are over: a whole WAV and its transcript, nothing else.
async function wholeRecording(folder) {
  const { names, transcript } = await settledFolder(folder);
  assert.deepEqual(names, ['recording.wav', 'transcript.json'], `files of ${path.basename(folder)}`);
  const wav = await readFile(path.join(folder, 'recording.wav'));
  assert.equal(wav.readUInt32LE(40), wav.length - WAV_HEADER_BYTES, 'the WAV header counts every sample');
  return { id: path.basename(folder), seconds: (wav.length - WAV_HEADER_BYTES) / BYTES_PER_SECOND, transcript };
}

// --- a disk that fills during the take ---

// Downloads on a filesystem of its own, `size` bytes, that the journey fills and frees.
async function smallDownloads(home, size) {
  const downloads = path.join(home, 'Downloads');
  await mkdir(downloads, { recursive: true });
  await run('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0755`, 'tmpfs', downloads]);
  const filler = path.join(downloads, 'filler.bin');
  return {
    // Writes until the filesystem has no byte left.
    async fill() {
      const handle = await open(filler, 'w');
      const block = Buffer.alloc(64 * 1024, 1);
      try {
        for (;;) {
          const { bytesWritten } = await handle.write(block);
          if (bytesWritten === 0) break;
        }
      } catch (error) {
        if (error.code !== 'ENOSPC') throw error;
      } finally {
        await handle.close();
      }
    },
    free: () => rm(filler, { force: true }),
    // Lazily: a program still running may hold it.
    unmount: () => run('umount', ['-l', downloads]).catch(() => {}),
  };
}

// A take whose disk fills once its journal holds its first seconds, recorded on to 15 s and saved
// with the disk full: the save fails, and Home says so with the reason. Answers the take's length
// as the timer has it at Stop.
async function takeSavedOnAFullDisk(driver, home, user, disk) {
  await startRecording(driver);
  await journalHolds(home, user, 4);
  await disk.fill();
  await driver.wait(until.elementLocated(By.xpath('//*[contains(text(), "disk full")]')), HANG_GUARD_MS, 'the disk-full notice');
  await recordFor(driver, 15);
  await stopRecording(driver);
  // Stopped, the timer holds the take's length under the review.
  const seconds = await timerSeconds(driver);
  await saveReviewed(driver);
  const dialog = await driver.wait(until.elementLocated(SAVE_FAILED), HANG_GUARD_MS, 'the failed save on Home');
  assert.match(await dialog.getText(), /could not be written to this computer/);
  return seconds;
}

// How the user goes on once the save failed: Save Again once space is freed; or quit, with
// space freed first (the quit's own try writes it) or only after the quit (the journal brings
// back what it held).
const FULL_DISK_CASES = [
  { what: 'Save Again once space is freed saves the whole take', freeBefore: true },
  { what: 'a quit once space is freed saves the whole take, which syncs after a restart', freeBefore: true, quit: true },
  { what: 'a quit on the full disk leaves the journal, all of which comes back after a restart', freeBefore: false, quit: true },
];

for (const c of FULL_DISK_CASES) {
  test(`the disk fills during a take: ${c.what}`, async () => {
    const account = await createUser(service);
    const home = await signedInHome(service, account.email);
    const disk = await smallDownloads(home, 4 * 1024 * 1024);
    try {
      const first = await launch({ home });
      const { driver } = first;
      await driver.wait(until.elementLocated(START), HANG_GUARD_MS);
      const takeSeconds = await takeSavedOnAFullDisk(driver, home, account.user, disk);
      const [id] = await readdir(userFolder(home, account.user));
      const folder = path.join(userFolder(home, account.user), id);
      // What the take's journal kept before the disk filled, all it can bring back without the page.
      const journaled = (await stat(path.join(folder, 'take.pcm'))).size / BYTES_PER_SECOND;
      assert.equal((await listed(account)).length, 0, 'nothing registered without the files');
      assert.deepEqual(await parked(home), [], 'nothing parked without the files');

      if (c.freeBefore) await disk.free();
      let program = first;
      if (c.quit) {
        await quit(first);
        if (!c.freeBefore) {
          assert.ok(await exists(path.join(folder, 'take.pcm')), "the journal stays when the quit's try fails too");
          await disk.free();
        }
        program = await launch({ home });
        await signedInAgain(program.driver, service, account.email);
      } else {
        await driver.findElement(SAVE_FAILED).findElement(By.xpath('.//button[normalize-space()="Save Again"]')).click();
      }

      let items = [];
      await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the take registered');
      await program.driver.wait(async () => (await parked(home)).length === 0, HANG_GUARD_MS, 'the queue emptied');
      const saved = await wholeRecording(folder);
      assert.deepEqual(saved.transcript.untranscribed ?? [], []);
      assert.deepEqual(items.map((item) => item.id), [saved.id]);
      if (c.freeBefore) {
        assert.ok(saved.seconds >= takeSeconds - 1 && saved.seconds <= takeSeconds + 2, `${saved.seconds} s saved of a ${takeSeconds} s take`);
      } else {
        assert.equal(saved.seconds, journaled, 'all the journal held was recovered');
        assert.ok(saved.seconds >= 4, `${saved.seconds} s kept from before the disk filled`);
      }
    } finally {
      for (const program of programs.splice(0)) await program.stop({ keepHome: true });
      await disk.unmount();
      await rm(home, { recursive: true, force: true });
    }
  });
}

// --- stretches without text when the recording goes out ---

// A recording parked with text for its first second and none for the rest.
async function parkWithGap(home, user, kind) {
  const id = randomUUID();
  const folder = path.join(userFolder(home, user), id);
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'recording.wav'), toneWav(6));
  await writeFile(
    path.join(folder, 'transcript.json'),
    JSON.stringify({ segments: [{ text: 'before the gap', start: 0, end: 1 }], summary: null, action_items: null, untranscribed: [{ start: 1, end: 6 }] }),
  );
  await addSettings(home, {
    pendingRecordingSync: [{
      id, userId: user.id, kind, title: 'Parked with a gap', tags: [], audioPath: path.join(folder, 'recording.wav'), audioFileName: 'recording.wav',
      transcriptPath: path.join(folder, 'transcript.json'), durationSeconds: 6, language: 'english', recordingType: 'live',
      createdAt: new Date().toISOString(), ...(kind === 'upload-cloud' ? { cloudProvider: 's3' } : {}), attachments: [], attempts: 0, lastError: null,
    }],
  });
  return { id, folder };
}

for (const kind of ['register-local', 'upload-cloud']) {
  test(`${kind}: delivered with the on-device model away, its stretch without text waits in the queue and gets its text at the next start with the model`, async () => {
    const account = await createUser(service);
    const home = await signedInHome(service, account.email);
    const recording = await parkWithGap(home, account.user, kind);
    const first = await launch({ home, withModel: false });
    await poll(async () => (await listed(account)).length > 0, HANG_GUARD_MS, 'the recording delivered');
    // Its delivery is over once its entry says the text is owed, or once the entry is gone.
    await poll(async () => (await parked(home)).every((entry) => entry.textOwed === true), HANG_GUARD_MS, 'the delivery to end');
    await killed(first);
    const [owed] = await parked(home);
    assert.equal(owed?.id, recording.id, 'it stays in the queue');
    const waiting = JSON.parse(await readFile(path.join(recording.folder, 'transcript.json'), 'utf8'));
    assert.deepEqual(waiting.untranscribed, [{ start: 1, end: 6 }], 'the stretch is still marked');
    assert.ok(await exists(path.join(recording.folder, 'recording.wav')), 'its audio stays for the stretch');

    const second = await launch({ home });
    await signedInAgain(second.driver, service, account.email);
    await poll(async () => (await parked(home)).length === 0, HANG_GUARD_MS, 'the queue to empty');
    const gapText = (segments) => segments.filter((segment) => segment.start >= 1 && segment.text.trim() !== '');
    if (kind === 'register-local') {
      const { transcript } = await wholeRecording(recording.folder);
      assert.deepEqual(transcript.untranscribed ?? [], []);
      assert.equal(transcript.segments[0].text, 'before the gap');
      assert.ok(gapText(transcript.segments).length > 0, `the stretch's text: ${JSON.stringify(transcript.segments)}`);
    } else {
      const content = await service.api(account.token, `/database/recording/${recording.id}/platform-s3-access`);
      const segments = content.transcript_data.segments.map(([start, end, , text]) => ({ start, end, text }));
      assert.equal(segments[0].text, 'before the gap');
      assert.ok(gapText(segments).length > 0, `the service's copy has the stretch's text: ${JSON.stringify(segments)}`);
      await assert.rejects(readdir(recording.folder), { code: 'ENOENT' }, 'the parked copy goes once the text is sent');
    }
    assert.deepEqual((await listed(account)).map((item) => item.id), [recording.id]);
    const sent = await requests('POST', kind === 'upload-cloud' ? '/database/cloud/upload' : '/database/upload');
    assert.equal(sent.length, 1, 'sent once');
  });
}

// --- a Downloads folder renamed ---

test('Downloads renamed while the program was away: every recording opens and the parked one registers where its files are', async () => {
  const account = await createUser(service);
  const first = await launch();
  await signIn(first.driver, service, account.email);
  await recordAndSave(first.driver, 3);
  await poll(async () => (await listed(account)).length === 1, HANG_GUARD_MS, 'the first take registered');
  await poll(async () => (await parked(first.home)).length === 0, HANG_GUARD_MS, 'the first take delivered');
  // The second waits in the queue: the service is out for registrations.
  const { fault } = await service.control('POST', '/faults', { method: 'POST', path: '/database/upload', status: 503 });
  await recordAndSave(first.driver, 3);
  await poll(
    async () => (await parked(first.home)).length === 1 && (await service.control('GET', '/faults')).faults.some((f) => f.id === fault.id && f.hits > 0),
    HANG_GUARD_MS,
    'the second take parked and tried',
  );
  await quit(first);
  const [parkedId] = (await parked(first.home)).map((entry) => entry.id);
  await service.control('DELETE', '/faults');

  const renamed = 'Téléchargements';
  await rename(path.join(first.home, 'Downloads'), path.join(first.home, renamed));
  const second = await launch({ home: first.home, downloads: renamed });
  const { driver } = second;
  await signedInAgain(driver, service, account.email);
  let items = [];
  await poll(async () => (items = await listed(account)).length === 2, HANG_GUARD_MS, 'the parked take registered');
  await driver.wait(async () => (await parked(first.home)).length === 0, HANG_GUARD_MS, 'the queue emptied');
  const late = items.find((item) => item.id === parkedId);
  for (const file of [late.file_url, late.transcript_location]) {
    assert.ok(file.startsWith(path.join(first.home, renamed) + path.sep) && (await exists(file)), `registered with a path that exists: ${file}`);
  }

  for (const item of items) {
    const { transcript } = await wholeRecording(path.join(userFolder(first.home, account.user, renamed), item.id));
    const words = transcript.segments[0].text;
    await driver.executeScript(`window.location.hash = '#/recordings/${item.id}'`);
    let shown = '';
    await driver.wait(
      async () => /Not available on this device/.test((shown = await driver.executeScript('return document.body.innerText'))) || shown.includes(words),
      HANG_GUARD_MS,
      `the details of ${item.id}`,
    );
    assert.doesNotMatch(shown, /Not available on this device/, `${item.id} opens from its files`);
  }
});

// --- another user signs in before the take has gone out ---

test("a take saved while the policy lookup is held, its user logging out at once and another signing in: nothing lands in the other's account, and it reaches its own", async () => {
  const ada = await createUser(service, 'Ada');
  const bo = await createUser(service, 'Bo');
  const first = await launch();
  const { driver } = first;
  await signIn(driver, service, ada.email);
  const { fault } = await service.control('POST', '/faults', { method: 'GET', path: '/enterprise/recording/policy', hold: true });
  const held = async () => (await service.control('GET', '/faults')).faults.some((f) => f.id === fault.id && f.held > 0);
  await recordAndSave(driver, 3);
  await poll(held, HANG_GUARD_MS, 'the policy lookup held');
  await logOut(driver);
  await signIn(driver, service, bo.email);
  await service.control('DELETE', `/faults/${fault.id}`);
  // The held lookup has its answer once it is journaled with a status; the quit then waits for
  // every delivery under way to end.
  await poll(
    async () => (await requests('GET', '/enterprise/recording/policy')).every((entry) => entry.status !== undefined),
    HANG_GUARD_MS,
    'the held lookup answered',
  );
  const [id] = await readdir(userFolder(first.home, ada.user));
  await quit(first);
  assert.deepEqual(await listed(await reader(bo)), [], "nothing of Ada's in Bo's account");
  const adaNow = await listed(await reader(ada));
  const waiting = await parked(first.home);
  assert.ok(
    (adaNow.length === 1 && adaNow[0].id === id) || (waiting.length === 1 && waiting[0].id === id && String(waiting[0].userId) === String(ada.user.id)),
    `Ada's take is parked for her or in her account: parked ${JSON.stringify(waiting)}, listed ${JSON.stringify(adaNow)}`,
  );
  console.log(`[lossless-third] after Bo signed in, Ada's take was ${adaNow.length ? 'in her account' : 'parked for her'}`);

  // After a restart Bo's window comes back as it was; Ada signs in again after him.
  const second = await launch({ home: first.home });
  await signedInAgain(second.driver, service, bo.email);
  await logOut(second.driver);
  await signIn(second.driver, service, ada.email);
  await poll(async () => (await parked(first.home)).length === 0, HANG_GUARD_MS, "Ada's take delivered");
  assert.deepEqual((await listed(await reader(ada))).map((item) => item.id), [id], "Ada's take in her account, once");
  assert.deepEqual(await listed(await reader(bo)), []);
  await wholeRecording(path.join(userFolder(first.home, ada.user), id));
});

test("the summary of a parked cloud recording held past its user's log-out, another user signing in: the rest of its delivery waits for its owner", async () => {
  const ada = await createUser(service, 'Ada');
  const bo = await createUser(service, 'Bo');
  const home = await signedInHome(service, ada.email);
  const id = randomUUID();
  const folder = path.join(userFolder(home, ada.user), id);
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'recording.wav'), toneWav(4));
  await writeFile(path.join(folder, 'transcript.json'), JSON.stringify({ segments: [{ text: 'We ship on Friday.', start: 0, end: 2 }], summary: null, action_items: null }));
  await addSettings(home, {
    pendingRecordingSync: [{
      id, userId: ada.user.id, kind: 'upload-cloud', cloudProvider: 's3', title: 'Planning call', tags: [], audioPath: path.join(folder, 'recording.wav'),
      audioFileName: 'recording.wav', transcriptPath: path.join(folder, 'transcript.json'), durationSeconds: 4, language: 'english', recordingType: 'live',
      createdAt: new Date().toISOString(), attachments: [], attempts: 0, lastError: null,
    }],
  });
  const { fault } = await service.control('POST', '/faults', { method: 'POST', path: '/agent/generate-summary', hold: true });
  const first = await launch({ home });
  await poll(async () => (await service.control('GET', '/faults')).faults.some((f) => f.id === fault.id && f.held > 0), HANG_GUARD_MS, 'the summary held');
  // The log-out waits for the delivery as long as it lets saves run, then ends the session.
  await logOut(first.driver);
  await signIn(first.driver, service, bo.email);
  await service.control('DELETE', `/faults/${fault.id}`);
  await poll(async () => (await requests('POST', '/agent/generate-summary')).every((entry) => entry.status !== undefined), HANG_GUARD_MS, 'the held summary answered');
  await quit(first);
  assert.deepEqual(await listed(await reader(bo)), [], "nothing of Ada's in Bo's account");
  const [waiting] = await parked(home);
  assert.equal(waiting?.id, id, 'the recording stays parked for its owner');
  assert.deepEqual(waiting.delivered, { serviceId: id, keptLocally: false });
  assert.notEqual(waiting.summarized, true, 'its summary is still owed');
  assert.deepEqual((await requests('POST', '/database/update/transcript-content')).length, 0, 'nothing sent for it in the other session');

  const second = await launch({ home });
  await signedInAgain(second.driver, service, bo.email);
  await logOut(second.driver);
  await signIn(second.driver, service, ada.email);
  await poll(async () => (await parked(home)).length === 0, HANG_GUARD_MS, "Ada's recording delivered");
  assert.deepEqual((await listed(await reader(ada))).map((item) => item.id), [id]);
  const content = await service.api((await reader(ada)).token, `/database/recording/${id}/platform-s3-access`);
  assert.match(content.transcript_data.summary ?? '', /Summary/, 'the summary reached its own account');
  assert.equal((await requests('POST', '/database/cloud/upload')).length, 1, 'uploaded once');
  assert.deepEqual(await listed(await reader(bo)), []);
});

// --- a clock moved during the take ---

// The page's clock moved by `offsetMs`, as a change of the system's time moves it: every
// Date made from now on, and Date.now(), are that far off; the monotonic clock is untouched.
const moveClock = (driver, offsetMs) =>
  driver.executeScript(
    `const offset = arguments[0];
    const Real = window.__realDate ?? Date;
    window.__realDate = Real;
    class Moved extends Real {
      constructor(...args) { super(...(args.length ? args : [Real.now() + offset])); }
      static now() { return Real.now() + offset; }
    }
    window.Date = Moved;`,
    offsetMs,
  );

for (const [what, offsetMs] of [['back', -60 * 60_000], ['forward', 60 * 60_000]]) {
  test(`the clock set ${what} an hour during a take: the service lists the take with its real length, after a restart too`, async () => {
    const account = await createUser(service);
    const first = await launch();
    const { driver } = first;
    await signIn(driver, service, account.email);
    await startRecording(driver);
    const folder = await journalHolds(first.home, account.user, 4);
    await moveClock(driver, offsetMs);
    await journalHolds(first.home, account.user, 12);
    await stopRecording(driver);
    await saveReviewed(driver);
    // Either the service takes it, or it refused it and Home says so.
    let items = [];
    await poll(
      async () => (items = await listed(account)).length > 0 || (await driver.findElements(SAVE_FAILED)).length > 0,
      HANG_GUARD_MS,
      'the take registered or refused',
    );
    const saved = await wholeRecording(folder);
    const refusal = (await driver.findElements(SAVE_FAILED))[0];
    assert.ok(!refusal, `refused: ${await refusal?.getText()}`);
    const check = (items) => {
      assert.deepEqual(items.map((item) => item.id), [saved.id], 'listed once');
      assert.ok(Math.abs(items[0].duration - saved.seconds) <= 2, `listed as ${items[0].duration} s for ${saved.seconds} s of audio`);
    };
    check(items);

    await quit(first);
    const second = await launch({ home: first.home });
    await signedInAgain(second.driver, service, account.email);
    await second.driver.wait(async () => (await parked(first.home)).length === 0, HANG_GUARD_MS, 'the queue emptied');
    check(await listed(account));
    assert.equal((await requests('POST', '/database/upload')).filter((entry) => entry.status === 200).length, 1, 'registered once');
  });
}
