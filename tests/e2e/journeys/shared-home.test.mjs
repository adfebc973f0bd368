// A home that two computers (or two sessions) share runs two programs at once: the single-instance
// lock lives in each one's runtime folder, so they never meet. A take under way in one stays its
// own: the other neither lists nor forgets it, and once its program has ended without saving it,
// the next start recovers it. Judged by the disk and the service.
import assert from 'node:assert/strict';
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { journeyFile } from '../harness/journey.mjs';
import { killProgram } from '../harness/program.mjs';
import { journalHolds, settledFolder, startRecording } from '../harness/recording.mjs';
import { createUser, poll, settingsFile, signedInAgain, signIn } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const WAV_HEADER_BYTES = 44;
const BYTES_PER_SECOND = 32_000; // 16 kHz, 16-bit mono

const { service, launch, programs } = await journeyFile('shared-home');

const listed = async (account) => (await service.api(account.token, '/database/recordings?limit=100')).items;
const unsavedTakes = async (home) => JSON.parse(await readFile(settingsFile(home), 'utf8')).unsavedTakes ?? [];
const journalBytes = (folder) => stat(path.join(folder, 'take.pcm')).then((s) => s.size, () => 0);

// Ends a program and keeps its home for the next.
async function ended(program, { kill = false } = {}) {
  if (kill) await killProgram(program);
  await program.stop({ keepHome: true });
  programs.splice(programs.indexOf(program), 1);
}

test("a second program on the same home leaves the first's take under way alone, and the start after the first was killed recovers it", async () => {
  const account = await createUser(service);
  const first = await launch();
  await signIn(first.driver, service, account.email);
  await startRecording(first.driver);
  const folder = await journalHolds(first.home, account.user, 5);
  const id = path.basename(folder);
  assert.deepEqual((await unsavedTakes(first.home)).map((take) => take.id), [id]);

  const second = await launch({ home: first.home, runtime: '.run-second' });
  await signedInAgain(second.driver, service, account.email);
  // What the second program's start did with the take: left it, recovered it, or failed to.
  const decided = new RegExp(`(left alone a recording still being made \\(its journal is held\\)|recovered a recording that was not saved before the program ended|could not recover the unsaved recording):? ${id}`);
  let decision = null;
  await poll(async () => (decision = second.log.join('').match(decided)), HANG_GUARD_MS, "the second program's start to look at the take");
  assert.match(decision[1], /^left alone/);
  assert.deepEqual(await second.driver.findElements(By.xpath('//span[contains(., "waiting to sync")]')), [], 'nothing listed to sync');

  // The first goes on recording into its journal, which is still listed and whole.
  await journalHolds(first.home, account.user, 10);
  const names = (await readdir(folder)).sort();
  assert.ok(names.includes('take.pcm') && !names.includes('recording.wav'), `files of the take under way: ${names}`);
  assert.deepEqual((await unsavedTakes(first.home)).map((take) => take.id), [id]);
  assert.deepEqual(await listed(account), [], 'nothing registered while the take runs');

  // Killed mid-take, so the take was never saved; the second quits.
  const kept = await journalBytes(folder);
  await ended(first, { kill: true });
  await ended(second);

  const third = await launch({ home: first.home });
  await signedInAgain(third.driver, service, account.email);
  let items = [];
  await poll(async () => (items = await listed(account)).length > 0, HANG_GUARD_MS, 'the take recovered and synced');
  assert.deepEqual(items.map((item) => item.id), [id]);
  const after = await settledFolder(folder);
  assert.deepEqual(after.names, ['recording.wav', 'transcript.json']);
  const wav = await stat(path.join(folder, 'recording.wav'));
  assert.ok(wav.size - WAV_HEADER_BYTES >= kept, `${(wav.size - WAV_HEADER_BYTES) / BYTES_PER_SECOND} s recovered of ${kept / BYTES_PER_SECOND} s in the journal`);
  await poll(async () => (await unsavedTakes(third.home)).length === 0, HANG_GUARD_MS, 'the take no longer listed as unsaved');
});
