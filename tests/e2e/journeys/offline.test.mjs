// The machine goes offline under a running program, as the web view sees it: the default route
// goes, so `navigator.onLine` turns false and the "offline" event fires, while the stand-in on
// 127.0.0.1 still answers. History then lists a parked take and a local recording, and the
// details of each open from their files. The journey runs in a network namespace of its own, so
// the rest of the run stays online.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { expectNoSeriousViolation } from '../harness/access.mjs';
import { saveLog, saveScreenshot, startProgram } from '../harness/program.mjs';
import { toneWav } from '../harness/recording.mjs';
import { SERVICE, createUser, signedInHome, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const INSIDE = process.env.ZV_OFFLINE_NAMESPACE === '1';

if (!INSIDE) {
  test('offline: History, a parked take and a local recording, in a namespace whose default route goes', async () => {
    const file = fileURLToPath(import.meta.url);
    const child = spawn(
      'unshare',
      ['-n', 'sh', '-c', 'ip link set lo up && ip route add default via 127.0.0.1 dev lo && exec "$0" --test --test-concurrency=1 "$1"', process.execPath, file],
      // Without the runner's own context variable, so the inner run reports as a run of its own.
      { env: { ...process.env, NODE_TEST_CONTEXT: undefined, ZV_OFFLINE_NAMESPACE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] },
    );
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 0, `the offline journey failed:\n${output}`);
    assert.match(output, /^# pass 1$/m, `the offline journey did not run:\n${output}`);
  });
} else {
  let service;
  let program;

  before(async () => {
    service = await startService();
  });
  after(async () => {
    if (program) {
      await saveScreenshot(program.driver, 'offline-end').catch(() => {});
      await saveLog(program.log, 'offline');
      await program.stop();
    }
    await service?.close();
  });

  const text = (value) => By.xpath(`//*[normalize-space()=${JSON.stringify(value)}]`);
  const CARDS = By.css('ul[aria-label="Recordings"] > li');
  const card = (title) => By.xpath(`//ul[@aria-label="Recordings"]/li[.//button[normalize-space()=${JSON.stringify(title)}]]`);

  // A recording's folder in the program's home, as a local save leaves it.
  async function recordingFiles(home, userId, id, words) {
    const folder = path.join(home, 'Downloads', 'Zorpavello', String(userId), id);
    await mkdir(folder, { recursive: true });
    await writeFile(path.join(folder, 'recording.wav'), toneWav(2));
    await writeFile(path.join(folder, 'transcript.json'), JSON.stringify({ segments: [{ text: words, start: 0, end: 2 }], summary: null, action_items: null }));
    return { audioPath: path.join(folder, 'recording.wav'), transcriptPath: path.join(folder, 'transcript.json') };
  }

  // From History to the recording's details and back.
  async function openFromHistory(driver, title, words) {
    const target = await driver.wait(until.elementLocated(card(title)), HANG_GUARD_MS);
    await target.findElement(By.xpath(`.//button[normalize-space()=${JSON.stringify(title)}]`)).click();
    await driver.wait(until.elementLocated(text(words)), HANG_GUARD_MS);
    await driver.findElement(By.css('button[aria-label="Back"]')).click();
    await driver.wait(until.elementLocated(text('My Recordings')), HANG_GUARD_MS);
  }

  test('History, a parked take and a local recording open with the web view offline', async () => {
    const account = await createUser(service);
    const home = await signedInHome(service, account.email);
    const userId = account.user.id;

    // A take saved on this computer and registered with the service.
    const localId = crypto.randomUUID();
    const local = await recordingFiles(home, userId, localId, 'Words kept on this computer.');
    const registered = await fetch(`${SERVICE}/api/database/upload`, {
      method: 'POST',
      headers: { authorization: `Bearer ${account.token}`, 'content-type': 'application/json' },
      body: JSON.stringify({
        id: localId, file_name: 'Local call', file_tags: '', file_url: local.audioPath, duration: 2, language: 'english',
        transcript_location: local.transcriptPath, recording_type: 'live',
      }),
    });
    assert.ok(registered.ok, `registering the local take: ${registered.status}`);

    // A take parked while the service could not be reached; offline, the queue never tries it.
    const parkedId = crypto.randomUUID();
    const parked = await recordingFiles(home, userId, parkedId, 'Words waiting to sync.');
    const settingsFile = path.join(home, '.local', 'share', 'com.vintrel.pelvarn-desktop', 'pelvarn-desktop.json');
    const settings = JSON.parse(await readFile(settingsFile, 'utf8'));
    settings.pendingRecordingSync = [
      {
        id: parkedId, userId, kind: 'register-local', title: 'Parked call', tags: [], audioPath: parked.audioPath,
        audioFileName: 'recording.wav', transcriptPath: parked.transcriptPath, durationSeconds: 2, language: 'english',
        recordingType: 'live', createdAt: new Date().toISOString(), attachments: [], attempts: 0, lastError: null,
      },
    ];
    await writeFile(settingsFile, JSON.stringify(settings, null, 2));

    // While online the queue tries the parked take at start: the service is out for it then.
    await service.control('POST', '/faults', { method: 'POST', path: '/database/upload', status: 503 });
    program = await startProgram({ home });
    const { driver } = program;
    await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
    await driver.wait(async () => (await service.control('GET', '/faults')).faults[0].hits > 0, HANG_GUARD_MS, 'the queue trying the parked take');

    await promisify(execFile)('ip', ['route', 'del', 'default']);
    await driver.wait(() => driver.executeScript('return navigator.onLine === false'), HANG_GUARD_MS, 'the web view seeing the machine offline');
    await service.control('DELETE', '/faults');
    await driver.wait(until.elementLocated(text('Offline')), HANG_GUARD_MS, 'Home in its offline form');
    await expectNoSeriousViolation(driver, 'Home, offline with a parked take');

    await driver.findElement(By.xpath('//nav//button[normalize-space()="History"]')).click();
    await driver.wait(async () => (await driver.findElements(CARDS)).length === 2, HANG_GUARD_MS, 'both recordings in History');
    assert.match(await driver.findElement(card('Parked call')).getText(), /Waiting to sync/);
    assert.match(await driver.findElement(card('Local call')).getText(), /Local/);
    await driver.findElement(text('2 recordings'));
    await saveScreenshot(driver, 'offline-history');
    await expectNoSeriousViolation(driver, 'the history, offline');

    await openFromHistory(driver, 'Parked call', 'Words waiting to sync.');
    await openFromHistory(driver, 'Local call', 'Words kept on this computer.');
    // Nothing was sent for the parked take while offline.
    const { items } = await service.api(account.token, '/database/recordings?page=1&limit=20');
    assert.deepEqual(items.map((record) => record.id), [localId]);
  });
}
