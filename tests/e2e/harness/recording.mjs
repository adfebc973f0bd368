// Driving one take on the Recording screen, and a synthetic speech model for the on-device engine.
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { By, until } from 'selenium-webdriver';
import { repoRoot } from './program.mjs';
import { poll } from './service.mjs';
import { HANG_GUARD_MS } from './guard.mjs';

// For scripts outside tests/e2e (benchmarks), which cannot resolve the driver package.
export { By, until };

const run = promisify(execFile);
const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');

// A folder to hand the program as ZV_RESOURCE_DIR, holding a tiny model in the real file format
// (random weights: it "hears" nonsense words, but every engine call runs for real). `args` go to
// the model writer as they are (e.g. a shorter text context for benchmarks).
export async function syntheticModel({ shape = 'test', args = [] } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-model-'));
  const models = path.join(dir, 'resources', 'models');
  await mkdir(models, { recursive: true });
  const tool = path.join(buildDir, 'tools', 'synth-whisper-model');
  await run(tool, ['--shape', shape, ...args, path.join(models, 'ggml-base.en-q5_1.bin')], { timeout: 120_000 });
  return { dir, remove: () => rm(dir, { recursive: true, force: true }) };
}

// For a journey file: the tiny speech model, made before its tests and removed after. Answers a
// launch that starts the program with it, or without it when `withModel` is false (a stretch the
// live transcript missed is then owed, not filled).
export function withSyntheticModel(launchProgram) {
  let model;
  before(async () => {
    model = await syntheticModel();
  });
  after(async () => {
    await model?.remove();
  });
  return ({ withModel = true, ...options } = {}) =>
    launchProgram({ ...options, env: { ...(withModel ? { ZV_RESOURCE_DIR: model.dir } : {}), ...options.env } });
}


// A recording's folder once the program's writes to it are over: no temporary file of a write
// under way (a take's own copy, a "<hex>.part") and its transcript as `done` wants it (the
// summary that follows a save, the gaps filled after a restart), so a write that comes later
// cannot start after the folder was read. Answers the sorted names and the transcript.
export async function settledFolder(folder, done = () => true, { timeoutMs = HANG_GUARD_MS, intervalMs } = {}) {
  let names = [];
  let transcript = null;
  await poll(
    async () => {
      names = (await readdir(folder)).sort();
      if (names.some((name) => name.startsWith('take.') || name.endsWith('.part'))) return false;
      transcript = await readFile(path.join(folder, 'transcript.json'), 'utf8').then(JSON.parse, () => null);
      return transcript !== null && done(transcript);
    },
    timeoutMs,
    `the writes to the recording folder ${path.basename(folder)} to end`,
    intervalMs,
  );
  return { names, transcript };
}

// Where the program keeps a user's recordings on this computer, one folder per recording
// (`downloads`: the Downloads folder's name in the home).
export const userFolder = (home, user, downloads = 'Downloads') => path.join(home, downloads, 'Zorpavello', String(user.id));

// The folder of the take under way, once its journal holds at least `seconds` of audio.
export async function journalHolds(home, user, seconds) {
  let folder = null;
  await poll(
    async () => {
      for (const id of await readdir(userFolder(home, user)).catch(() => [])) {
        const pcm = path.join(userFolder(home, user), id, 'take.pcm');
        if ((await stat(pcm).catch(() => null))?.size >= seconds * 32_000) folder = path.dirname(pcm); // 16 kHz, 16-bit mono
      }
      return folder !== null;
    },
    HANG_GUARD_MS,
    `${seconds} s of the take in its journal`,
  );
  return folder;
}

const button = (label) => By.css(`button[aria-label="${label}"]`);
export const TRANSCRIPT = By.css('[data-testid="live-transcript-body"]');
export const SAVE_DIALOG = By.css('[role="dialog"][aria-labelledby="save-recording-title"]');

const seconds = (text) => text.split(':').reduce((total, part) => total * 60 + Number(part), 0);

// From Home to a take under way (the Pause control shows once capture runs).
export async function startRecording(driver) {
  await driver.wait(until.elementLocated(button('Start Recording')), HANG_GUARD_MS);
  await driver.findElement(button('Start Recording')).click();
  await driver.wait(until.elementLocated(button('Pause')), HANG_GUARD_MS);
}

export async function recordFor(driver, wanted) {
  const timer = await driver.findElement(By.css('[data-testid="recording-timer"]'));
  await driver.wait(async () => seconds(await timer.getText()) >= wanted, (wanted + 10) * 1000, `timer at ${wanted} s`);
}

// Stop, then the review: the save dialog over the transcript of the take.
export async function stopRecording(driver, { timeoutMs = HANG_GUARD_MS } = {}) {
  await driver.findElement(button('Stop')).click();
  return driver.wait(until.elementLocated(SAVE_DIALOG), timeoutMs);
}

// The words as one line: the live log keeps each piece that came in a paragraph of its own.
export async function transcriptText(driver) {
  return (await driver.findElement(TRANSCRIPT).getText()).replace(/\s+/g, ' ').trim();
}

export async function noticeText(driver) {
  const notices = await driver.findElements(By.css('[data-testid="live-transcript-panel"] h2 + p'));
  return notices.length ? (await notices[0].getText()).trim() : '';
}

// Saves the take under review with the Save dialog's defaults; ends back on the idle screen.
export async function saveReviewed(driver) {
  await driver.findElement(By.xpath('//button[normalize-space()="Save Recording"]')).click();
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
}

// A take of `seconds`, saved with the Save dialog's defaults; ends back on the idle screen.
export async function recordAndSave(driver, seconds) {
  await startRecording(driver);
  await recordFor(driver, seconds);
  await stopRecording(driver);
  await saveReviewed(driver);
}

// 16 kHz mono 16-bit PCM with a 440 Hz tone in each stretch (seconds) and silence elsewhere: a WAV
// any player takes, in which the stand-in service "hears" one line per stretch.
export function toneWav(seconds = 2, stretches = [[0, seconds]]) {
  const rate = 16_000;
  const data = Buffer.alloc(Math.round(seconds * rate) * 2);
  for (const [from, to] of stretches) {
    for (let i = Math.round(from * rate); i < Math.min(data.length / 2, Math.round(to * rate)); i++) {
      data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
    }
  }
  return pcmWav(data, rate);
}

// The plain 44-byte header of 16-bit mono PCM: `dataBytes` of samples follow it.
export function wavHeader(dataBytes, rate) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + dataBytes, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(dataBytes, 40);
  return header;
}

// 16-bit mono PCM samples behind a plain 44-byte WAV header.
export function pcmWav(data, rate) {
  return Buffer.concat([wavHeader(data.length, rate), data]);
}
