// A power cut keeps what the program said it kept: the home is an ext4 file system on a loop
// device, the cut is a copy of its backing file taken at that moment (what the disk held, not what
// the system's cache still had to write), and the next start runs on the copy. Also: a kill while
// the take's WAV is made leaves no temporary once the take is recovered.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { By, until } from 'selenium-webdriver';
import { journeyFile } from '../harness/journey.mjs';
import { killProgram, saveScreenshot } from '../harness/program.mjs';
import { recordFor, saveReviewed, startRecording, stopRecording, userFolder, wavHeader } from '../harness/recording.mjs';
import { createUser, poll, signedInAgain, signIn } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const run = promisify(execFile);
const WAV_HEADER_BYTES = 44;
const BYTES_PER_SECOND = 32_000;

const { service, launch, programs } = await journeyFile('power-cut');

// An ext4 file system in a file, on a loop device, mounted where the program's home will be.
// `cut()` copies the backing file as it is now; `restart()` mounts that copy in the home's place.
// `remove()` undoes every mount and device, whatever state a failed test left.
async function diskHome() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-disk-'));
  const image = path.join(dir, 'disk.img');
  const copy = path.join(dir, 'cut.img');
  const home = path.join(dir, 'home');
  await mkdir(home);
  const devices = [];
  const mounted = [];
  const attach = async (file) => {
    const device = (await run('losetup', ['--find', '--show', file])).stdout.trim();
    devices.push(device);
    await run('mount', ['-t', 'ext4', device, home]);
    mounted.push(device);
    return device;
  };
  const detach = async (device) => {
    if (mounted.includes(device)) {
      await run('umount', [home]).catch(() => run('umount', ['-l', home]));
      mounted.splice(mounted.indexOf(device), 1);
    }
    await run('losetup', ['-d', device]).catch(() => {});
    devices.splice(devices.indexOf(device), 1);
  };
  await run('truncate', ['-s', '512M', image]);
  await run('mkfs.ext4', ['-q', '-F', image]);
  let device;
  try {
    device = await attach(image);
  } catch (error) {
    for (const d of [...devices]) await detach(d);
    await rm(dir, { recursive: true, force: true });
    return { unavailable: `loop devices are not available here (${String(error.message ?? error).trim()})` };
  }
  return {
    home,
    async cut() {
      await run('cp', ['--sparse=always', image, copy]);
    },
    async restart() {
      await detach(device);
      device = await attach(copy);
    },
    async remove() {
      for (const d of [...devices]) await detach(d);
      await rm(dir, { recursive: true, force: true });
    },
  };
}

async function withDiskHome(t, body) {
  const disk = await diskHome();
  if (disk.unavailable) return t.skip(disk.unavailable);
  try {
    await body(disk);
  } finally {
    // The programs hold the mount: they go first.
    for (const program of programs.splice(0)) await program.stop();
    await disk.remove();
  }
}

// The program on the copy: the one that ran until the cut is gone, as a cut leaves it.
async function afterTheCut(disk, program) {
  await killProgram(program);
  await program.stop();
  programs.splice(programs.indexOf(program), 1);
  await disk.restart();
  return launch({ home: disk.home });
}

const sizeOf = (file) => stat(file).then((s) => s.size, () => 0);
const names = async (folder) => (await readdir(folder).catch(() => [])).sort();
const listed = async (account) => (await service.api(account.token, '/database/recordings?limit=100')).items;
const formatted = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, '0')}`;

test('a power cut right after Save: after the restart the recording plays with all its audio', async (t) => {
  await withDiskHome(t, async (disk) => {
    const account = await createUser(service);
    const first = await launch({ home: disk.home });
    await signIn(first.driver, service, account.email);
    await startRecording(first.driver);
    await recordFor(first.driver, 8);
    await stopRecording(first.driver);
    await saveReviewed(first.driver);
    // Reported: the service lists it and its take's journal is gone from the folder.
    let items = [];
    await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the registration');
    const folder = path.join(userFolder(disk.home, account.user), items[0].id);
    await poll(async () => !(await names(folder)).some((name) => name.startsWith('take.')), HANG_GUARD_MS, "the take's journal to go");
    await disk.cut();
    const saved = await readFile(path.join(folder, 'recording.wav'));
    assert.ok(saved.length - WAV_HEADER_BYTES >= 7 * BYTES_PER_SECOND, `${saved.length} bytes saved`);

    const second = await afterTheCut(disk, first);
    const wav = await readFile(path.join(folder, 'recording.wav'));
    assert.equal(wav.length, saved.length, 'the audio file is whole after the cut');
    assert.ok(wav.equals(saved));
    await signedInAgain(second.driver, service, account.email);
    await second.driver.executeScript(`window.location.hash = '#/recordings/${items[0].id}'`);
    const total = await second.driver.wait(until.elementLocated(By.css('[data-testid="total"]')), HANG_GUARD_MS);
    const seconds = (saved.length - WAV_HEADER_BYTES) / BYTES_PER_SECOND;
    await second.driver.wait(async () => (await total.getText()) === formatted(seconds), HANG_GUARD_MS, `the player at ${formatted(seconds)}`);
    await saveScreenshot(second.driver, 'power-cut-after-save');
  });
});

test('a power cut during a take: after the restart the recovered recording keeps all but the last flush', async (t) => {
  await withDiskHome(t, async (disk) => {
    const account = await createUser(service);
    const first = await launch({ home: disk.home });
    await signIn(first.driver, service, account.email);
    await startRecording(first.driver);
    const user = userFolder(disk.home, account.user);
    let pcm = '';
    await poll(async () => {
      const [id] = await names(user);
      pcm = id ? path.join(user, id, 'take.pcm') : '';
      return pcm !== '' && (await sizeOf(pcm)) > 0;
    }, HANG_GUARD_MS, 'the first flush of the take');
    // A flush begins only once the one before it has answered: once the file grows again, all
    // it held before was answered, and the cut may lose only what is being added now.
    const flushed = await sizeOf(pcm);
    await poll(async () => (await sizeOf(pcm)) > flushed, HANG_GUARD_MS, 'the next flush', 10);
    await disk.cut();

    const second = await afterTheCut(disk, first);
    const folder = path.dirname(pcm);
    await poll(async () => !(await names(folder)).some((name) => name.startsWith('take.')), HANG_GUARD_MS, 'the take recovered');
    const wav = await readFile(path.join(folder, 'recording.wav')).catch(() => Buffer.alloc(0));
    assert.ok(wav.length - WAV_HEADER_BYTES >= flushed, `${Math.max(0, wav.length - WAV_HEADER_BYTES)} bytes recovered of ${flushed} flushed`);
    assert.equal(wav.readUInt32LE(40), wav.length - WAV_HEADER_BYTES, 'data size matches the file');
    await signedInAgain(second.driver, service, account.email);
    await poll(async () => (await listed(account)).some((item) => item.id === path.basename(folder)), HANG_GUARD_MS, 'the recovered take to sync');
  });
});

// The name the program gives the temporary of a file it replaces (two FNV-1a hashes of the name).
function temporaryName(fileName) {
  let a = 0x811c9dc5;
  let b = 0x01000193 ^ 0x5bd1e995;
  for (let i = 0; i < fileName.length; i++) {
    const unit = fileName.charCodeAt(i);
    a = Math.imul(a ^ unit, 0x01000193) >>> 0;
    b = Math.imul(b ^ unit, 0x01000193 + 2) >>> 0;
  }
  return `${a.toString(16).padStart(8, '0')}${b.toString(16).padStart(8, '0')}.part`;
}

test('killed while the WAV is made: after the restart the recovered recording has no temporary beside it', async () => {
  const account = await createUser(service);
  const first = await launch();
  await signIn(first.driver, service, account.email);
  await startRecording(first.driver);
  await recordFor(first.driver, 7);
  const user = userFolder(first.home, account.user);
  const [id] = await names(user);
  const folder = path.join(user, id);
  const pcm = await readFile(path.join(folder, 'take.pcm'));
  await killProgram(first);
  await first.stop({ keepHome: true });
  programs.splice(programs.indexOf(first), 1);
  // What the kill leaves mid-copy: the WAV's temporary, its header and part of the audio.
  await writeFile(path.join(folder, temporaryName('take.wav')), Buffer.concat([wavHeader(pcm.length, 16_000), pcm.subarray(0, pcm.length >> 1)]));

  const second = await launch({ home: first.home });
  await signedInAgain(second.driver, service, account.email);
  await poll(async () => (await listed(account)).some((item) => item.id === id), HANG_GUARD_MS, 'the recovered take to sync');
  await poll(async () => !(await names(folder)).some((name) => name.startsWith('take.')), HANG_GUARD_MS, 'the journal to go');
  assert.deepEqual(await names(folder), ['recording.wav', 'transcript.json']);
  for (const program of programs.splice(0)) await program.stop();
  await rm(first.home, { recursive: true, force: true });
});
