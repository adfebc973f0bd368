// The command bridge, the permission tables per window, events and the second launch, as the
// pages of the real program see them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { inPage, programPath, startProgram, switchToWindow } from '../harness/program.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

test('commands answer, unknown and refused ones reject with the framework text', async () => {
  const { driver } = program;
  await switchToWindow(driver, 'main');
  assert.deepEqual(await inPage(driver, `async (call) => call('app.version')`), { ok: '0.2.1' });
  assert.deepEqual(await inPage(driver, `async (call) => call('no_such_command')`), {
    error: 'Command no_such_command not found',
  });
  assert.deepEqual(await inPage(driver, `async (call) => call('window.list')`), { ok: ['main', 'floater'] });
  assert.deepEqual(await inPage(driver, `async (call) => call('fs.read_dir', { path: '/tmp' })`), {
    error: 'fs.read_dir not allowed for window "main"',
  });
});

test('an argument of the wrong type is refused, and the program answers on', async () => {
  const { driver } = program;
  await switchToWindow(driver, 'main');
  for (const [command, args] of [
    ['window.is_visible', { label: 5 }],
    ['event.emit', { event: 7, payload: null }],
    ['store.get', { rid: 'one', key: 'k' }],
  ]) {
    const answer = await inPage(driver, `async (call) => call(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
    assert.match(answer.error ?? '', new RegExp(`^${command.replace('.', '\\.')} failed: `), command);
  }
  assert.deepEqual(await inPage(driver, `async (call) => call('app.version')`), { ok: '0.2.1' });
});

test('the floater exists hidden; from it showing is admitted, maximising and updates are not', async () => {
  const { driver } = program;
  await switchToWindow(driver, 'floater');
  assert.match(await driver.getCurrentUrl(), /^app:\/\/localhost\/index\.html#\/floater$/);
  assert.deepEqual(await inPage(driver, `async (call) => call('window.is_visible', { label: 'floater' })`), { ok: false });
  assert.deepEqual(await inPage(driver, `async (call) => call('window.maximize', { label: 'main' })`), {
    error: 'window.maximize not allowed for window "floater"',
  });
  assert.deepEqual(await inPage(driver, `async (call) => call('updater.check')`), {
    error: 'updater.check not allowed for window "floater"',
  });
  assert.deepEqual(await inPage(driver, `async (call) => call('window.show', { label: 'floater' })`), { ok: null });
  assert.deepEqual(await inPage(driver, `async (call) => call('window.is_visible', { label: 'floater' })`), { ok: true });
  assert.deepEqual(await inPage(driver, `async (call) => call('window.hide')`), { ok: null });

  await switchToWindow(driver, 'main');
  // Admitted from main (what the check answers is the updater journey's).
  const fromMain = await inPage(driver, `async (call) => call('updater.check')`);
  assert.notEqual(fromMain.error, 'updater.check not allowed for window "main"');
});

test('raw bodies and byte answers travel as bytes, files stay inside the user folders, the store file is pretty JSON', async () => {
  const { driver, home } = program;
  await switchToWindow(driver, 'main');
  const result = await inPage(
    driver,
    `async (call) => {
      const dir = await call('path.resolve_directory', { directory: 'download' });
      const file = dir + '/deep/er/bytes.bin';
      await call('fs.mkdir', { path: dir + '/deep/er', recursive: true });
      const bytes = new Uint8Array(256 * 1024).map((_, i) => (i * 7) & 255);
      await call('fs.write_file', bytes, { 'zv-args': encodeURIComponent(JSON.stringify({ path: file })) });
      const back = await call('fs.read_file', { path: file });
      let same = back instanceof Uint8Array && back.length === bytes.length;
      for (let i = 0; same && i < bytes.length; i++) same = back[i] === bytes[i];
      const outside = await call('fs.read_text_file', { path: '/etc/hostname' }).catch((e) => e);
      const rid = await call('store.load', { path: 'pelvarn-desktop.json', auto_save: true });
      await call('store.set', { rid, key: 'storagePreference', value: 'local' });
      return { same, outside };
    }`,
  );
  assert.deepEqual(result, { ok: { same: true, outside: 'forbidden path: /etc/hostname' } });
  const stored = await readFile(
    path.join(home, '.local/share/com.vintrel.pelvarn-desktop/pelvarn-desktop.json'),
    'utf8',
  );
  assert.equal(stored, '{\n  "storagePreference": "local"\n}');
});

test('a second launch hands its share link to the running instance and ends with 0', async () => {
  const { driver, env } = program;
  await switchToWindow(driver, 'main');
  await inPage(
    driver,
    `async (call) => {
      const previous = window.__zvDispatch;
      window.__seen = [];
      window.__zvDispatch = (m) => { window.__seen.push(m); previous?.(m); };
      await call('event.listen', { event: 'deep-link://new-url' });
    }`,
  );
  const launch = (args) =>
    new Promise((resolve) => {
      const child = spawn(programPath, args, { env, stdio: 'ignore' });
      child.on('exit', (code) => resolve(code));
    });
  assert.equal(await launch([]), 0);
  assert.equal(await launch(['/home/user/file.wav']), 0);
  assert.equal(await launch(['zorpavello://share/a', 'zorpavello://share/b']), 0);
  assert.equal(await launch(['zorpavello://share/tok%20en']), 0);
  const seen = await driver.wait(async () => {
    const s = await driver.executeScript('return window.__seen');
    return s.length > 0 ? s : null;
  }, HANG_GUARD_MS);
  assert.deepEqual(seen, [{ event: 'deep-link://new-url', payload: ['zorpavello://share/tok%20en'] }]);
  assert.deepEqual(await inPage(driver, `async (call) => call('deep_link.get_current')`), {
    ok: ['zorpavello://share/tok%20en'],
  });
});

test('the engine status command answers from both windows without a grant', async () => {
  const { driver } = program;
  for (const label of ['main', 'floater']) {
    await switchToWindow(driver, label);
    const status = await inPage(driver, `async (call) => call('offline_whisper_status')`);
    assert.equal(typeof status.ok?.available, 'boolean', `${label}: ${JSON.stringify(status)}`);
    assert.equal(status.ok.loaded, false);
    assert.match(status.ok.model_path, /ggml-base\.en-q5_1\.bin$/);
  }
});

// The page lets go of a saved take and asks for a collection; an engine left to itself would
// keep the garbage while the page sits idle.
test('a collection asked for by a page frees what that page let go, in both windows', async () => {
  const { driver } = program;
  for (const label of ['main', 'floater']) {
    await switchToWindow(driver, label);
    const alive = await inPage(
      driver,
      `async (call) => {
        const next = () => new Promise((resolve) => setTimeout(resolve, 0));
        const refs = (() => Array.from({ length: 200 }, (_, i) => new WeakRef({ i, samples: new Int16Array(1600) })))();
        await next(); // a target stays alive for the job that made it
        await call('webview.collect_garbage');
        // The collection runs in the web process's main loop, beside the command's answer. The
        // engine collects by itself too, but seldom this soon on an idle page.
        for (let wait = 0; wait < 10 && refs.some((ref) => ref.deref() !== undefined); wait++)
          await new Promise((resolve) => setTimeout(resolve, 20));
        return refs.filter((ref) => ref.deref() !== undefined).length;
      }`,
    );
    // A stray pointer on the machine stack may keep one or two alive.
    assert.ok(alive.ok !== undefined && alive.ok <= 5, `${label}: ${JSON.stringify(alive)} of 200 still alive`);
  }
});
