// One take end to end with WebKit's mock microphone (a steady tone): live against the stand-in
// socket, on the machine when the socket refuses, and both when the socket drops mid-take.
// The stand-in hears each stretch of loud audio as "speech N", settled every 5 s of tone.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveLog, saveScreenshot, startProgram } from '../harness/program.mjs';
import {
  noticeText,
  recordFor,
  startRecording,
  stopRecording,
  syntheticModel,
  transcriptText,
} from '../harness/recording.mjs';
import { createUser, signIn, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

let service;
let model;
let program;

before(async () => {
  service = await startService();
  model = await syntheticModel();
});
afterEach(async (t) => {
  if (program) await saveLog(program.log, `recording-${t.name.slice(0, 40).replace(/\W+/g, '-')}`);
  await program?.stop();
  program = null;
  await service.control('PUT', '/stream', { refuse_languages: [], drop_after_frames: null });
});
after(async () => {
  await service?.close();
  await model?.remove();
});

async function signedIn({ withModel }) {
  const account = await createUser(service);
  program = await startProgram({ env: withModel ? { ZV_RESOURCE_DIR: model.dir } : {} });
  await signIn(program.driver, service, account.email);
  return account;
}

const EMPTY_TRANSCRIPT = 'Live transcript will appear here';
// A pass of the tiny model takes about a third of its audio's length on an idle machine, and
// several times that on a loaded one: generous bounds, not expected durations.
const ENGINE_WAIT_MS = 300_000;

const lastStream = async () => (await service.control('GET', '/streams')).streams.at(-1);

test('a take transcribed live shows the live segments in the review', async () => {
  await signedIn({ withModel: false });
  const { driver } = program;
  await startRecording(driver);
  await recordFor(driver, 10);
  await driver.wait(async () => (await transcriptText(driver)).includes('speech 1'), HANG_GUARD_MS, 'the first live result');
  await stopRecording(driver);

  const stream = await lastStream();
  assert.equal(stream.close_stream, true, 'the take ended with CloseStream');
  assert.ok(stream.frames >= 95, `only ${stream.frames} frames of audio reached the socket`);
  const finals = stream.results.filter((r) => r.is_final).map((r) => r.transcript);
  assert.ok(finals.length >= 2, `finals: ${finals}`);
  // Every final the service sent is in the review, in the order sent, and nothing else.
  assert.equal(await transcriptText(driver), finals.join(' '));
  await saveScreenshot(driver, 'recording-live-review');
});

test('with the socket refused, the take is transcribed on this machine while it runs', async () => {
  await service.control('PUT', '/stream', { refuse_languages: ['en', 'en-US', 'en-GB', 'multi'] });
  await service.control('DELETE', '/journal'); // only this take's handshakes count below
  await signedIn({ withModel: true });
  const { driver } = program;
  await startRecording(driver);
  assert.match(await noticeText(driver), /transcribing on this device/, 'the warm-up succeeded');
  // The first on-device pass comes 15 s in.
  await driver.wait(async () => !(await transcriptText(driver)).startsWith(EMPTY_TRANSCRIPT), ENGINE_WAIT_MS, 'an on-device pass');
  const duringTake = await transcriptText(driver);
  await stopRecording(driver, { timeoutMs: ENGINE_WAIT_MS });
  assert.ok(!(await transcriptText(driver)).startsWith(EMPTY_TRANSCRIPT), 'the review holds the on-device transcript');
  assert.ok(!duringTake.includes('speech'), 'no live result can have come');

  const handshakes = (await service.control('GET', '/journal?path=/v1/listen')).entries;
  assert.ok(handshakes.length > 0 && handshakes.every((e) => e.status === 400), 'every socket was refused');
  await saveScreenshot(driver, 'recording-on-device-review');
});

test('a socket dropped mid-take: the gap is transcribed on this machine and merged in time order', async () => {
  const DROP_AT_FRAME = 70; // 7 s in, after the first 5 s stretch settled live
  await service.control('PUT', '/stream', { drop_after_frames: DROP_AT_FRAME });
  const account = await signedIn({ withModel: true });
  const { driver } = program;
  await startRecording(driver);
  await driver.wait(async () => /connection lost/.test(await noticeText(driver)), HANG_GUARD_MS, 'the lost-connection notice');
  await recordFor(driver, 12);
  await stopRecording(driver, { timeoutMs: ENGINE_WAIT_MS });

  const review = await transcriptText(driver);
  assert.match(review, /^speech 1 \S/, `live first, then the machine's: ${review}`);

  // The saved transcript shows the merge: the live segment, then the gap's, by start time.
  await driver.findElement(By.xpath('//button[normalize-space()="Save Recording"]')).click();
  const folder = path.join(program.home, 'Downloads', 'Zorpavello', String(account.user.id));
  let transcript;
  await driver.wait(async () => {
    try {
      const [id] = await readdir(folder);
      transcript = JSON.parse(await readFile(path.join(folder, id, 'transcript.json'), 'utf8'));
      return true;
    } catch {
      return false;
    }
  }, HANG_GUARD_MS, 'transcript.json');
  const segments = transcript.segments;
  assert.equal(segments[0].text, 'speech 1');
  // The stretch starts where the tone first reached the service (a block or so in on a busy
  // machine) and settles after 5 s.
  assert.ok(segments[0].start < 1, `live segment starts at ${segments[0].start}`);
  assert.ok(Math.abs(segments[0].end - segments[0].start - 5) < 0.05, `live segment ${segments[0].start}-${segments[0].end}`);
  const gap = segments.slice(1);
  assert.ok(gap.length > 0, 'the gap was transcribed');
  // What the service never answered is the gap: from the end of its last final, not only from
  // where the drop was noticed.
  const lastFinalEnd = segments[0].end;
  for (const segment of gap) assert.ok(segment.start >= lastFinalEnd - 0.5, `gap segment at ${segment.start} s, last final ended at ${lastFinalEnd} s`);
  const starts = segments.map((s) => s.start);
  assert.deepEqual(starts, [...starts].sort((a, b) => a - b));
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
});
