// The desktop capabilities as the pages of the real program reach them: the tray icon and its menu
// over the session bus, notifications, launch at login and the updater, each from the window that
// may use it.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { inPage, programPath, startProgram, switchToWindow } from '../harness/program.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const run = promisify(execFile);
let program;
// On the program's own session bus.
const gdbus = async (dest, objectPath, method, ...args) =>
  (await run('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, '--', ...args],
    { env: program.env })).stdout;

// A stand-in update server: offers 0.3.0 with a file whose signature no build key accepts.
const requests = [];
const server = http.createServer((req, res) => {
  requests.push(req.url);
  if (req.url === '/update.bin') return res.end('not a program');
  if (!req.url.startsWith('/updates/')) return res.writeHead(404).end();
  const { port } = server.address();
  res.setHeader('content-type', 'application/json');
  res.end(JSON.stringify({ version: '0.3.0', notes: 'Faster', pub_date: '2026-01-01T00:00:00Z',
    url: `http://127.0.0.1:${port}/update.bin`, signature: 'dW50cnVzdGVk' }));
});

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  program = await startProgram({
    env: { ZV_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${port}/updates/{{target}}/{{arch}}/{{current_version}}` },
  });
});
after(async () => {
  await program?.stop();
  server.close();
});

// The program's first tray, once the main window has built it.
async function trayName() {
  let names = [];
  for (let i = 0; i < 100; i++) {
    const listed = await gdbus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames');
    names = listed.match(/org\.kde\.StatusNotifierItem-\d+-1\b/g) ?? [];
    if (names.length === 1) return names[0];
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`expected one program with a tray icon, found ${names.length}`);
}

const visible = (driver, label) => inPage(driver, `async (call) => call('window.is_visible', { label: '${label}' })`);

test('the tray: a left click brings main back, its menu items act in main', async () => {
  const { driver } = program;
  await switchToWindow(driver, 'main');
  const name = await trayName();
  const props = await gdbus(name, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.GetAll', 'org.kde.StatusNotifierItem');
  assert.match(props, /'ItemIsMenu': <false>/);
  assert.match(props, /'IconPixmap': <\[\(32, 32, \[byte /);

  await inPage(driver, `async (call) => call('window.hide', { label: 'main' })`);
  assert.deepEqual(await visible(driver, 'main'), { ok: false });
  await gdbus(name, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '10', '10');
  await driver.wait(async () => (await visible(driver, 'main')).ok === true, HANG_GUARD_MS, 'main shown by a left click');

  // The exported menu holds the three items; clicking "Show/hide floating widget" shows the floater.
  const menuPath = props.match(/'Menu': <objectpath '([^']+)'>/)[1];
  const layout = await gdbus(name, menuPath, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
  const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
  assert.deepEqual(labels, ['Show', 'Show/hide floating widget', 'Quit']);
  const toggleId = layout.match(/\((\d+), \{[^}]*'label': <'Show\/hide floating widget'>/)[1];
  assert.deepEqual(await visible(driver, 'floater'), { ok: false });
  await gdbus(name, menuPath, 'com.canonical.dbusmenu.Event',
    toggleId, 'clicked', '<0>', '0');
  await driver.wait(async () => (await visible(driver, 'floater')).ok === true, HANG_GUARD_MS, 'floater shown from the tray menu');
  await inPage(driver, `async (call) => call('window.hide', { label: 'floater' })`);
});

test('a menu built by a page reports clicks to that page; check marks flip', async () => {
  const { driver } = program;
  await switchToWindow(driver, 'main');
  const result = await inPage(
    driver,
    `async (call) => {
      window.__menuSeen = [];
      const previous = window.__zvDispatch;
      window.__zvDispatch = (m) => { if (m.event === 'menu://click') window.__menuSeen.push(m.payload); previous?.(m); };
      await call('event.listen', { event: 'menu://click' });
      const [check] = await call('menu.new', { kind: 'check', options: { id: 'mute', text: 'Mute', checked: false } });
      const [plain] = await call('menu.new', { kind: 'item', options: { id: 'hello', text: 'Hello', accelerator: 'CmdOrCtrl+H' } });
      const [menu] = await call('menu.new', { kind: 'submenu', options: { items: [[plain, 'item']] } });
      await call('menu.append', { rid: menu, items: [[check, 'check']] });
      const bad = await call('menu.new', { kind: 'item', options: { text: 'x', accelerator: 'Hyper+' } }).catch((e) => e);
      await call('tray.new', { options: { id: 'second', menu, show_menu_on_left_click: true } });
      return { menu, items: await call('menu.items', { rid: menu }), found: await call('menu.get', { rid: menu, id: 'mute' }), bad };
    }`,
  );
  assert.ok(result.ok, result.error);
  assert.equal(result.ok.items.length, 2);
  assert.equal(result.ok.found[1], 'check');
  assert.equal(result.ok.bad, 'invalid accelerator: Hyper+');
  // A second tray of the program sits beside the first, on a path of its own.
  const name = await trayName();
  const tree = (await run('gdbus', ['introspect', '--session', '--dest', name, '--object-path', '/StatusNotifierItem'],
    { env: program.env })).stdout;
  const itemPath = `/StatusNotifierItem/${tree.match(/node (\d+)/)[1]}`;
  const props = await gdbus(name, itemPath, 'org.freedesktop.DBus.Properties.GetAll', 'org.kde.StatusNotifierItem');
  assert.match(props, /'Id': <'second'>/);
  assert.match(props, /'ItemIsMenu': <true>/);
  const menuPath = props.match(/'Menu': <objectpath '([^']+)'>/)[1];
  const layout = await gdbus(name, menuPath, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
  const idOf = (label) => layout.match(new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`))[1];
  await gdbus(name, menuPath, 'com.canonical.dbusmenu.Event', idOf('Hello'), 'clicked', '<0>', '0');
  await gdbus(name, menuPath, 'com.canonical.dbusmenu.Event', idOf('Mute'), 'clicked', '<0>', '0');
  const seen = await driver.wait(async () => {
    const s = await driver.executeScript('return window.__menuSeen');
    return s.length >= 2 ? s : null;
  }, HANG_GUARD_MS, 'menu clicks');
  assert.deepEqual(seen, [{ id: 'hello' }, { id: 'mute' }]);
  const checked = await inPage(driver, `async (call) => call('menu.is_checked', { rid: ${result.ok.found[0]} })`);
  assert.deepEqual(checked, { ok: true });
});

test('a notification goes out on the session bus with its title and body', async () => {
  const { driver } = program;
  const monitor = spawn('dbus-monitor', ['--session', "interface='org.freedesktop.Notifications'"], { env: program.env, stdio: ['ignore', 'pipe', 'ignore'] });
  let seen = '';
  monitor.stdout.on('data', (d) => (seen += String(d)));
  try {
    await new Promise((r) => setTimeout(r, 300));
    await switchToWindow(driver, 'floater');
    const sent = await inPage(driver, `async (call) => [
      await call('notification.is_permission_granted'),
      await call('notification.notify', { options: { title: 'Recording saved', body: 'Weekly sync' } }).catch((e) => e),
      await call('notification.notify', { options: { body: 'no title' } }).catch((e) => e),
      await call('notification.get_pending'),
    ]`);
    // No daemon runs here to take it: it goes out on the bus all the same, and the page learns
    // that it was not shown (so it can show the words itself).
    const [granted, refused, ...rest] = sent.ok;
    assert.equal(granted, true);
    assert.match(refused, /^the notification could not be shown: .*org\.freedesktop\.Notifications/);
    assert.deepEqual(rest, ['a notification needs a title', []]);
    const deadline = Date.now() + HANG_GUARD_MS;
    while (!(seen.includes('"Recording saved"') && seen.includes('"Weekly sync"')) && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 50));
    assert.match(seen, /string "Zorpavello"[\s\S]*string "Recording saved"\s+string "Weekly sync"/);
  } finally {
    monitor.kill();
  }
});

test('launch at login and the updater: refused from the floater, run from main', async () => {
  const { driver, home } = program;
  await switchToWindow(driver, 'floater');
  for (const cmd of ['updater.check', 'autostart.enable', 'autostart.is_enabled']) {
    assert.deepEqual(await inPage(driver, `async (call) => call('${cmd}')`), { error: `${cmd} not allowed for window "floater"` });
  }

  await switchToWindow(driver, 'main');
  const entry = path.join(home, '.config', 'autostart', 'com.vintrel.pelvarn-desktop.desktop');
  assert.deepEqual(await inPage(driver, `async (call) => [await call('autostart.enable'), await call('autostart.is_enabled')]`), { ok: [null, true] });
  const text = await readFile(entry, 'utf8');
  assert.match(text, /^Exec="[^"]*zorpavello"$/m);
  assert.deepEqual(await inPage(driver, `async (call) => [await call('autostart.disable'), await call('autostart.is_enabled')]`), { ok: [null, false] });
  await assert.rejects(stat(entry));

  const before = await stat(programPath);
  const update = await inPage(driver, `async (call) => {
    const offer = await call('updater.check');
    const download = await call('updater.download_and_install', { rid: offer.rid }).catch((e) => e);
    return { offer, download };
  }`);
  assert.equal(update.ok.offer.version, '0.3.0');
  assert.equal(update.ok.offer.currentVersion, '0.2.1');
  assert.equal(update.ok.offer.body, 'Faster');
  assert.equal(update.ok.download,
    'update not installed: no public key for update signatures is configured; the update cannot be verified');
  assert.ok(requests.includes('/updates/linux/x86_64/0.2.1'), requests.join(' '));
  assert.ok(!requests.includes('/update.bin'), 'nothing that cannot be verified is fetched');
  const after = await stat(programPath);
  assert.equal(after.mtimeMs, before.mtimeMs);
  assert.equal(after.size, before.size);
});

test('safe storage seals and opens through the keyring from both windows, never showing the text', async () => {
  const { driver } = program;
  for (const label of ['main', 'floater']) {
    await switchToWindow(driver, label);
    const result = await inPage(driver, `async (call) => {
      if (!(await call('secure_storage.is_available'))) return 'no keyring';
      const sealed = await call('secure_storage.seal', { text: 'tok-${label}' });
      return { clear: sealed.includes('tok-'), back: await call('secure_storage.open', { sealed }) };
    }`);
    assert.deepEqual(result, { ok: { clear: false, back: `tok-${label}` } }, label);
  }
});
