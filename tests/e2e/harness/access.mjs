// What a keyboard and a screen reader get from the program: real key events sent through the X
// server into its window (as a keyboard gives them, not through the web view's driver), the
// accessibility rules of axe-core run in the page, and the accessibility tree a screen reader
// reads over the desktop's accessibility bus.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { HANG_GUARD_MS } from './guard.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const AXE_SOURCE = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

function run(command, args, { env = process.env, timeoutMs = HANG_GUARD_MS } = {}) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: timeoutMs, maxBuffer: 64 * 1024 * 1024 }, (error, stdout, stderr) =>
      error ? reject(new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`)) : resolve(stdout.trim()),
    );
  });
}

/** An alert dialog by its accessible name, which it takes from the heading it is labelled by. */
export const alertDialog = (name) =>
  By.xpath(`//*[@role="alertdialog"][@aria-labelledby = //*[normalize-space()=${JSON.stringify(name)}]/@id]`);

// The main window: the program's visible window of that title that is not the small floating bar.
async function mainWindow() {
  const deadline = Date.now() + HANG_GUARD_MS;
  for (;;) {
    const ids = (await run('xdotool', ['search', '--onlyvisible', '--name', '^Zorpavello$']).catch(() => '')).split('\n').filter(Boolean);
    for (const id of ids) {
      const geometry = await run('xdotool', ['getwindowgeometry', '--shell', id]).catch(() => '');
      if (Number(/WIDTH=(\d+)/.exec(geometry)?.[1] ?? 0) > 400) return id;
    }
    if (Date.now() > deadline) throw new Error('no main window on the X screen');
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Presses keys as a keyboard does, through the X server into the main window, which gets the
 * keyboard focus first: names as xdotool knows them ("Tab", "shift+Tab", "Return", "space",
 * "Escape", "Down", "End", "Next" for Page Down).
 */
export async function press(...keys) {
  const window = await mainWindow();
  await run('xdotool', ['windowfocus', '--sync', window]);
  await run('xdotool', ['key', '--clearmodifiers', '--delay', '40', ...keys]);
}

/** Types text as keys into the main window. */
export async function typeKeys(text) {
  const window = await mainWindow();
  await run('xdotool', ['windowfocus', '--sync', window]);
  await run('xdotool', ['type', '--clearmodifiers', '--delay', '30', text]);
}

// What has the focus in the page, in words for a failure's message.
const FOCUS_SCRIPT = `
  const e = document.activeElement;
  if (!e || e === document.body) return 'the page itself';
  const name = e.getAttribute('aria-label') || (e.getAttribute('aria-labelledby') || '').split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim() || e.textContent.trim().slice(0, 60) || e.getAttribute('placeholder') || '';
  return e.tagName.toLowerCase() + (e.getAttribute('role') ? '[' + e.getAttribute('role') + ']' : '') + ' "' + name + '"';
`;
export const focusedText = (driver) => driver.executeScript(FOCUS_SCRIPT);

/** Waits until the element `locator` finds has the focus. */
export async function expectFocus(driver, locator, what = String(locator)) {
  let last = '';
  await driver
    .wait(async () => {
      const [element] = await driver.findElements(locator);
      if (element && (await driver.executeScript('return document.activeElement === arguments[0]', element))) return true;
      last = await focusedText(driver);
      return false;
    }, HANG_GUARD_MS)
    .catch(() => assert.fail(`the focus should be on ${what}, but is on ${last}`));
}

/**
 * Presses Tab (or Shift+Tab) until the element `locator` finds has the focus, as a keyboard user
 * moves to a control; fails after `most` presses, so a control that Tab never reaches fails.
 */
export async function tabTo(driver, locator, { back = false, most = 40, what = String(locator) } = {}) {
  const seen = [];
  for (let i = 0; i < most; i++) {
    const [element] = await driver.findElements(locator);
    if (element && (await driver.executeScript('return document.activeElement === arguments[0]', element))) return;
    await press(back ? 'shift+Tab' : 'Tab');
    seen.push(await focusedText(driver));
  }
  assert.fail(`Tab never reached ${what}; it went through: ${seen.join(' → ')}`);
}

/**
 * The rules of axe-core run over the page as it stands; answers the violations of serious or
 * critical impact, colour contrast aside (the palette is the design's, below AA on purpose).
 */
export async function seriousViolations(driver) {
  if (!(await driver.executeScript('return typeof window.axe === "object"'))) await driver.executeScript(AXE_SOURCE);
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    // With the rule that a control's name starts with the text it shows, which axe-core ships
    // switched off.
    window.axe.run(document, { resultTypes: ['violations'], rules: { 'label-content-name-mismatch': { enabled: true } } }).then(
      (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ')) }))),
      (e) => done({ error: String(e) }),
    );
  `);
  assert.ok(Array.isArray(result), `axe-core did not run: ${result?.error}`);
  return result.filter((v) => (v.impact === 'serious' || v.impact === 'critical') && v.id !== 'color-contrast');
}

/** Fails with what axe-core found when the page as it stands has a serious violation. */
export async function expectNoSeriousViolation(driver, screen) {
  const found = await seriousViolations(driver);
  assert.deepEqual(found, [], `${screen}: ${found.map((v) => `${v.id} (${v.help}) at ${v.nodes.join(', ')}`).join('; ')}`);
}

/**
 * The program's live regions as the accessibility bus gives them to a screen reader: each node
 * with a "live" or "container-live" attribute, with its role, name, attributes and text; and
 * every text the document exposes, to see what a reader could come across at all. `env` is the
 * program's, whose session bus leads to the accessibility bus.
 */
export async function liveRegions(env) {
  const out = await run('/usr/bin/python3', [path.join(here, 'live_regions.py')], { env });
  return JSON.parse(out);
}

/**
 * Listens to what the accessibility bus sends a screen reader from the program while it runs:
 * each event of text put into or children added to a node, with that node's role, name and live
 * attributes and the words added. Resolves once the listener is in place; `stop()` ends it and
 * answers the events heard, which `events` also holds as they come.
 */
export async function listenToAccessibilityEvents(env) {
  const child = spawn('/usr/bin/python3', [path.join(here, 'live_events.py')], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const events = [];
  let stderr = '';
  let rest = '';
  let ready;
  const isReady = new Promise((resolve, reject) => {
    ready = resolve;
    child.once('exit', (code) => reject(new Error(`the accessibility listener ended (${code}): ${stderr}`)));
  });
  child.stderr.on('data', (chunk) => (stderr += chunk));
  child.stdout.on('data', (chunk) => {
    const lines = (rest + chunk).split('\n');
    rest = lines.pop();
    for (const line of lines.filter(Boolean)) {
      const event = JSON.parse(line);
      if (event.ready) ready();
      else events.push(event);
    }
  });
  // A journey that fails before stop() is not kept waiting by the listener.
  for (const handle of [child, child.stdout, child.stderr]) handle.unref();
  const guard = setTimeout(() => child.kill(), HANG_GUARD_MS * 2).unref();
  await isReady;
  return {
    events,
    async stop() {
      clearTimeout(guard);
      if (child.exitCode === null) {
        const gone = new Promise((resolve) => child.once('exit', resolve));
        child.kill();
        await gone;
      }
      return events;
    },
  };
}
