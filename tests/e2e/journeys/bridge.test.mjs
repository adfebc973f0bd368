// The command bridge and the permission tables as the page sees them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startProgram } from '../harness/program.mjs';

let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

// Runs `body` (an async function's source taking `call`) in the page and returns its result.
export async function inPage(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const call = async (cmd, args, headers = {}) => {
      const raw = args instanceof Uint8Array;
      const res = await fetch('app://localhost/__native/invoke/' + encodeURIComponent(cmd), {
        method: 'POST', headers: { ...headers, 'zv-body': raw ? 'raw' : 'json' },
        body: raw ? args : JSON.stringify(args ?? {}),
      });
      const text = await res.text();
      if (!res.ok) throw text;
      return text === '' ? null : JSON.parse(text);
    };
    (${body})(call).then((v) => done({ ok: v }), (e) => done({ error: String(e) }));
  `);
}

test('framework commands answer, unknown ones reject with the framework text', async () => {
  const { driver } = program;
  assert.deepEqual(await inPage(driver, `async (call) => call('app.version')`), { ok: '0.2.1' });
  assert.deepEqual(await inPage(driver, `async (call) => call('no_such_command')`), {
    error: 'Command no_such_command not found',
  });
  assert.deepEqual(await inPage(driver, `async (call) => call('window.maximize', { label: 'main' })`), {
    error: 'window.maximize not allowed for window "main"',
  });
  const labels = await inPage(driver, `async (call) => call('window.list')`);
  assert.deepEqual(labels, { ok: ['main', 'floater'] });
});
