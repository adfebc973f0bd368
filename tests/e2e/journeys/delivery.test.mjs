// A finished recording is delivered to its last step, whatever stops the program on the way: a
// quit waits for the summary still being asked for, and a program killed after any step of a
// delivery (the upload or registration, the summary, each photo) picks it up at that step after a
// restart, sending nothing twice. The stand-in holds the request of the step that comes next, so
// each stop lands exactly where it is meant to.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { journeyFile } from '../harness/journey.mjs';
import { inPage, killProgram } from '../harness/program.mjs';
import { recordAndSave, toneWav, userFolder } from '../harness/recording.mjs';
import { addSettings, createUser, poll, settingsFile, signedInAgain, signedInHome, signIn } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const { service, launch, programs } = await journeyFile('delivery', {
  afterEachTest: async (service) => {
    await service.control('DELETE', '/faults');
    await service.control('DELETE', '/journal');
  },
});

const SUMMARY = '/agent/generate-summary';
const PHOTOS = '/database/recording/*/attachments';

// A rule that holds the next matching request; answers once the service holds one.
async function holdNext(rule) {
  const { fault } = await service.control('POST', '/faults', { method: 'POST', hold: true, ...rule });
  const held = async () => (await service.control('GET', '/faults')).faults.some((f) => f.id === fault.id && f.held > 0);
  return { id: fault.id, held: () => poll(held, HANG_GUARD_MS, `a request held at ${rule.path}`) };
}
const release = (hold) => service.control('DELETE', `/faults/${hold.id}`);

const requests = async (route) => (await service.control('GET', `/journal?method=POST&path=/api${route}`)).entries;
const listed = async (account) => (await service.api(account.token, '/database/recordings?limit=100')).items;
const photosOnService = async (account, id) => (await service.api(account.token, `/database/recording/${id}/attachments`)).attachments;

const parked = async (home) => JSON.parse(await readFile(settingsFile(home), 'utf8')).pendingRecordingSync ?? [];
const queueEmpty = (home) => poll(async () => (await parked(home)).length === 0, HANG_GUARD_MS, 'the queue to empty');

async function exited(program) {
  await poll(async () => program.driver.getTitle().then(() => false, () => true), HANG_GUARD_MS, 'the program to exit');
  await program.stop({ keepHome: true });
  programs.splice(programs.indexOf(program), 1);
}

// A 1×1 PNG.
const PHOTO = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const PHOTO_NAMES = ['board.png', 'notes.png'];

// A recording parked with text and two photos in its attachments folder, as a save leaves it.
async function parkRecording(home, user, kind) {
  const id = crypto.randomUUID();
  const folder = path.join(userFolder(home, user), id);
  await mkdir(path.join(folder, 'attachments'), { recursive: true });
  await writeFile(path.join(folder, 'recording.wav'), toneWav(4));
  const segments = [{ text: 'We agreed to ship on Friday.', start: 0, end: 2 }, { text: 'Ada will send the notes.', start: 2, end: 4 }];
  await writeFile(path.join(folder, 'transcript.json'), JSON.stringify({ segments, summary: null, action_items: null }));
  const attachments = [];
  for (const [i, fileName] of PHOTO_NAMES.entries()) {
    const photo = path.join(folder, 'attachments', `photo-${i}_${fileName}`);
    await writeFile(photo, PHOTO);
    attachments.push({ path: photo, fileName, contentType: 'image/png', timestampSec: i + 1 });
  }
  await addSettings(home, {
    pendingRecordingSync: [{
      id, userId: user.id, kind, title: 'Planning call', tags: [], audioPath: path.join(folder, 'recording.wav'), audioFileName: 'recording.wav',
      transcriptPath: path.join(folder, 'transcript.json'), durationSeconds: 4, language: 'english', recordingType: 'live',
      createdAt: new Date().toISOString(), ...(kind === 'upload-cloud' ? { cloudProvider: 's3' } : {}), attachments, attempts: 0, lastError: null,
    }],
  });
  return { id, folder };
}

// What the quit finds under way: the delivery of a take just saved, or of a recording parked
// before the start, whose photos the quit waits for as well.
const QUIT_CASES = [
  { what: 'a take just saved', files: ['recording.wav', 'transcript.json'], photos: [] },
  { what: 'a parked recording', parked: true, files: ['attachments', 'recording.wav', 'transcript.json'], photos: PHOTO_NAMES },
];

for (const c of QUIT_CASES) {
  test(`quit while the summary of ${c.what} is held: the quit waits for it, and after a restart the transcript holds it with no temporary beside it`, async () => {
    const account = await createUser(service);
    const summary = await holdNext({ path: SUMMARY });
    let first;
    if (c.parked) {
      const home = await signedInHome(service, account.email);
      await parkRecording(home, account.user, 'register-local');
      first = await launch({ home });
    } else {
      first = await launch();
      await signIn(first.driver, service, account.email);
      await recordAndSave(first.driver, 3);
    }
    await summary.held();

    // The page's event dispatch runs the close request's handlers, the quit flow's start among
    // them, before it returns: once it has, the quit is under way.
    await first.driver.executeScript(`
      const dispatch = window.__zvDispatch;
      window.__zvDispatch = (message) => {
        dispatch(message);
        if (message.event === 'window://close-requested') window.__quitUnderWay = true;
      };`);
    await inPage(first.driver, `(call) => { call('window.close', { label: 'main' }); return Promise.resolve(); }`);
    await first.driver
      .wait(() => first.driver.executeScript('return window.__quitUnderWay === true'), HANG_GUARD_MS, 'the quit under way')
      .catch((error) => assert.fail(`the program did not wait for the held summary: ${error.message}`));
    await release(summary);
    await exited(first);

    const [id] = await readdir(userFolder(first.home, account.user));
    const folder = path.join(userFolder(first.home, account.user), id);
    assert.deepEqual((await readdir(folder)).sort(), c.files, 'no write was cut off');
    const atExit = JSON.parse(await readFile(path.join(folder, 'transcript.json'), 'utf8'));
    assert.match(atExit.summary ?? '', /Summary/, 'the summary was written before the program exited');
    assert.deepEqual((await photosOnService(account, id)).map((photo) => photo.file_name).sort(), c.photos, 'the photos were sent before it exited');
    assert.deepEqual(await parked(first.home), [], 'the delivery was over when the program exited');

    const second = await launch({ home: first.home });
    await signedInAgain(second.driver, service, account.email);
    assert.deepEqual((await readdir(folder)).sort(), c.files);
    assert.equal(JSON.parse(await readFile(path.join(folder, 'transcript.json'), 'utf8')).summary, atExit.summary);
    assert.deepEqual((await listed(account)).map((item) => item.id), [id]);
    assert.equal((await requests(SUMMARY)).length, 1, 'the summary was asked for once');
  });
}

// Where the program is killed: the request of the next step is held, the program killed while it
// waits, and the hold then let go, to a dropped connection (the request never arrived) or to the
// service's handler (`taken`: the service has it, the answer was lost). `summaries`: how often the
// summary is asked for in all, once more only when the kill came before its answer.
const KILL_POINTS = [
  { after: 'the upload or registration', hold: { path: SUMMARY }, summaries: 2 },
  { after: 'the summary, the first photo lost on its way', hold: { path: PHOTOS, drop: true }, summaries: 1 },
  { after: 'the first photo, the second one taken but its answer lost', hold: { path: PHOTOS, skip: 1 }, taken: true, summaries: 1 },
];

for (const kind of ['register-local', 'upload-cloud']) {
  for (const point of KILL_POINTS) {
    test(`${kind}: killed after ${point.after}, the restart delivers the rest, each part once`, async () => {
      const account = await createUser(service);
      const home = await signedInHome(service, account.email);
      const recording = await parkRecording(home, account.user, kind);
      const next = await holdNext(point.hold);
      const first = await launch({ home });
      await next.held();
      await killProgram(first);
      await first.stop({ keepHome: true });
      programs.splice(programs.indexOf(first), 1);
      await release(next);
      if (point.taken) {
        await poll(async () => (await photosOnService(account, recording.id)).length === PHOTO_NAMES.length, HANG_GUARD_MS, 'the held photo taken');
      }

      const second = await launch({ home });
      await signedInAgain(second.driver, service, account.email);
      await queueEmpty(home);

      assert.deepEqual((await listed(account)).map((item) => item.id), [recording.id], 'listed once');
      const sent = await requests(kind === 'upload-cloud' ? '/database/cloud/upload' : '/database/upload');
      assert.equal(sent.length, 1, 'uploaded or registered once');
      assert.equal((await requests(SUMMARY)).length, point.summaries, 'the summary asked for again only when its answer was lost');
      const summary =
        kind === 'upload-cloud'
          ? (await service.api(account.token, `/database/recording/${recording.id}/platform-s3-access`)).transcript_data.summary
          : JSON.parse(await readFile(path.join(recording.folder, 'transcript.json'), 'utf8')).summary;
      assert.match(summary ?? '', /Summary/);
      const photos = await photosOnService(account, recording.id);
      assert.deepEqual(photos.map((photo) => photo.file_name).sort(), PHOTO_NAMES, 'every photo once');
      if (kind === 'register-local') {
        const names = await readdir(recording.folder);
        assert.ok(!names.some((name) => name.endsWith('.part')), `no temporary left: ${names}`);
      } else {
        await assert.rejects(readdir(recording.folder), { code: 'ENOENT' }, 'the parked copy of a cloud recording goes');
      }
    });
  }
}
