// Starts the real program under WebKitWebDriver and hands back a driver session. Each program
// gets its own home folder, so settings and recordings never leak between journeys.
import { execFile, spawn } from 'node:child_process';
import { access, mkdtemp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import webdriver from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';
import { HANG_GUARD_MS } from './guard.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const programPath =
  process.env.ZV_BIN ?? path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build', 'shell', 'zorpavello');
export const artifactsDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build', 'e2e-artifacts');
// The logs of the programs a test started (or that were running when it began). A test that
// fails keeps them and the X screen as it was when the test ended, before anything is stopped:
// a failure on a busy machine is then read from what the program said, not only from a time-out.
const watched = new Set();
if (process.env.NODE_TEST_CONTEXT) {
  beforeEach(() => {
    for (const program of watched) if (program.stopped) watched.delete(program);
  });
  afterEach(async (t) => {
    if (!t.passed) await keepEvidence(t.name);
  });
}

async function keepEvidence(testName) {
  const file = path.basename(process.argv[1] ?? 'journey', '.test.mjs');
  // scripts/test-all lists what is under "failed" when the suite fails.
  const folder = path.join('failed', `${file}--${testName.replace(/\W+/g, '-').slice(0, 60)}`);
  const kept = [await saveScreen(path.join(folder, 'screen'))];
  for (const [i, program] of [...watched].entries()) kept.push(await saveLog(program.log, path.join(folder, `program-${i}`)));
  const found = (await Promise.all(kept.map((saved) => access(saved).then(() => saved, () => null)))).filter(Boolean);
  console.log(`the failed test's evidence: ${found.join(', ')}`);
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitFor(check, { timeoutMs, what }) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Every process below `pid`, read from /proc.
async function descendants(pid) {
  const parents = new Map();
  for (const entry of await readdir('/proc').catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    // The parent is the second field after the command, which is in parentheses and may hold spaces.
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (ppid) parents.set(Number(entry), ppid);
  }
  const found = [];
  const below = (parent) => {
    for (const [child, ppid] of parents) if (ppid === parent) found.push(child), below(child);
  };
  below(pid);
  return found;
}

// Running, not ended and waiting to be reaped.
async function alive(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
  return stat !== '' && stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
}

// Asks the processes still running to end, then ends them.
async function endProcesses(pids) {
  const running = async () => (await Promise.all(pids.map(async (pid) => ((await alive(pid)) ? pid : 0)))).filter(Boolean);
  const signal = (pid, name) => {
    try {
      process.kill(pid, name);
    } catch {
      // ended meanwhile
    }
  };
  let left = await running();
  if (!left.length) return;
  for (const pid of left) signal(pid, 'SIGTERM');
  const deadline = Date.now() + 3000;
  while ((left = await running()).length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  for (const pid of left) signal(pid, 'SIGKILL');
}

// Sends `signal` to the program the driver started and resolves once it is gone; the driver and
// its session are left to `stop()`.
export async function signalProgram(program, signal) {
  const name = path.basename(program.binary).slice(0, 15); // /proc's command names are cut at 15
  let pid;
  for (const child of await descendants(program.driverPid)) {
    if ((await readFile(`/proc/${child}/comm`, 'utf8').catch(() => '')).trim() === name) pid = child;
  }
  if (!pid) throw new Error('the program is not running');
  process.kill(pid, signal);
  await waitFor(async () => !(await alive(pid)), { timeoutMs: HANG_GUARD_MS, what: `the program to end after ${signal}` });
}

// Ends the program at once, as a crash or a power cut does: no exit-time work runs.
export const killProgram = (program) => signalProgram(program, 'SIGKILL');

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    Promise.resolve(promise).finally(() => clearTimeout(timer)),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
    }),
  ]);
}

// The password of the keyrings that `privateSession` makes.
export const KEYRING_PASSWORD = 'e2e';

// A session bus of the program's own with an unlocked keyring on it, as a signed-in desktop has:
// on a shared test bus the keyring would wait for an unlock prompt nobody answers, and the
// sealing of the session token (so sign-in) with it. The keyring's files live in the program's
// home, so a restart with the same home finds the same sealing key. `lockedKeyring`: the keyring
// stays locked, as after an automatic login; unlocking it shows the desktop's prompt on the
// X screen (keyringPrompt.mjs answers it).
export async function privateSession(xdg, { lockedKeyring = false } = {}) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await withTimeout(
    new Promise((resolve, reject) => {
      let text = '';
      bus.stdout.on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolve(text.split('\n')[0].trim());
      });
      bus.on('error', reject);
      bus.on('exit', () => reject(new Error('dbus-daemon exited')));
    }),
    HANG_GUARD_MS,
    'a session bus',
  );
  const env = { ...process.env, ...xdg, DBUS_SESSION_BUS_ADDRESS: address };
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', ...(lockedKeyring ? [] : ['--unlock']), '--components=secrets'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.on('error', () => {}); // not installed: the program keeps its session in memory only
  keyring.stdin.end(lockedKeyring ? '' : KEYRING_PASSWORD);
  // Until it owns its name, a call would start the bus's own keyring, one that prompts.
  await waitFor(
    () =>
      new Promise((resolve) => {
        const args = ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'];
        execFile('dbus-send', args, { env, timeout: 1000 }, (error, stdout) => resolve(keyring.pid === undefined || keyring.exitCode !== null || (!error && /boolean true/.test(stdout))));
      }),
    { timeoutMs: 5000, what: 'the keyring on the session bus' },
  ).catch(() => {});
  const stop = async () => {
    for (const child of [keyring, bus]) {
      if (child.exitCode !== null || child.signalCode !== null || child.pid === undefined) continue;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await withTimeout(exited, 3000, 'session bus exit').catch(() => child.kill('SIGKILL'));
    }
  };
  return { address, stop };
}

// A user's folders inside `home` (settings, data, cache, runtime, Downloads), as the
// environment that points a program at them. `downloads`: the Downloads folder's name in `home`,
// as the desktop's user-dirs.dirs gives it. `runtime`: another runtime folder's name in `home`, as
// a second computer or session on a shared home has one of its own.
export async function userFolders(home, { downloads = 'Downloads', runtime = '.run' } = {}) {
  const xdg = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, runtime),
  };
  await mkdir(xdg.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  await mkdir(path.join(home, downloads), { recursive: true });
  await mkdir(xdg.XDG_CONFIG_HOME, { recursive: true });
  await writeFile(path.join(xdg.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="$HOME/${downloads}"\n`);
  return xdg;
}

// Options: args (extra program arguments), env (extra environment), home (reuse a home folder),
// binary (another build of the shell, for benchmarks), sharedBus (stay on the runner's session bus
// instead of one of the program's own: its keyring may never answer, so no sign-in there),
// downloads and runtime (the Downloads and runtime folders' names, as `userFolders` takes them),
// lockedKeyring (as `privateSession` takes it). Tools that talk to the program over D-Bus take
// `env` of the answer.
export async function startProgram({ args = [], env = {}, home, binary = programPath, sharedBus = false, downloads, runtime, lockedKeyring } = {}) {
  const ownHome = !home;
  home ??= await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-home-'));
  const xdg = await userFolders(home, { downloads, runtime });

  const session = sharedBus ? { address: process.env.DBUS_SESSION_BUS_ADDRESS, stop: async () => {} } : await privateSession(xdg, { lockedKeyring });
  const port = await freePort();
  const log = [];
  const watch = { log, stopped: false };
  watched.add(watch);
  const driverProcess = spawn('WebKitWebDriver', [`--host=127.0.0.1`, `--port=${port}`], {
    env: { ...process.env, ...xdg, DBUS_SESSION_BUS_ADDRESS: session.address, ZV_MOCK_CAPTURE: '1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driverProcess.stdout.on('data', (d) => log.push(String(d)));
  driverProcess.stderr.on('data', (d) => log.push(String(d)));
  const exited = new Promise((resolve) => driverProcess.on('exit', resolve));

  const stopDriver = async () => {
    // The program the driver started outlives a driver that is stopped before it closed it; it
    // would hold this process's output pipes (so the journey would never end) and its windows.
    const started = await descendants(driverProcess.pid);
    if (driverProcess.exitCode === null) driverProcess.kill('SIGTERM');
    await withTimeout(exited, 5000, 'driver exit').catch(() => driverProcess.kill('SIGKILL'));
    await endProcesses(started);
    await session.stop();
    watch.stopped = true;
  };

  try {
    await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, {
      timeoutMs: HANG_GUARD_MS,
      what: 'WebKitWebDriver',
    });
    const caps = new webdriver.Capabilities({
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
    });
    const executor = new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`));
    const driver = await withTimeout(
      webdriver.WebDriver.createSession(executor, caps),
      HANG_GUARD_MS,
      'new WebDriver session',
    );
    await driver.manage().setTimeouts({ pageLoad: HANG_GUARD_MS, script: HANG_GUARD_MS });
    return {
      driver,
      home,
      log,
      // The driver starts the program as its child: journeys that end the program or its web
      // process the hard way find them under this.
      driverPid: driverProcess.pid,
      binary,
      env: { ...process.env, ...xdg, DBUS_SESSION_BUS_ADDRESS: session.address, ...env },
      async stop({ keepHome = false } = {}) {
        await withTimeout(driver.quit(), 10000, 'session quit').catch(() => {});
        await stopDriver();
        if (ownHome && !keepHome) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      },
    };
  } catch (error) {
    await stopDriver();
    if (ownHome) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    throw new Error(`${error.message}\n--- program and driver output ---\n${log.join('')}`);
  }
}

// The whole X screen, dialogs of the desktop included. Taken from the X server rather than through
// the driver: a web view that paints without compositing can leave the driver's screenshot
// waiting for a frame that never comes, and an artifact must never hold up a journey.
export async function saveScreen(name) {
  const file = path.join(artifactsDir, `${name}.png`);
  await mkdir(path.dirname(file), { recursive: true });
  return new Promise((resolve) =>
    execFile('gst-launch-1.0', ['-q', 'ximagesrc', 'num-buffers=1', '!', 'videoconvert', '!', 'pngenc', '!', 'filesink', `location=${file}`], { timeout: 10_000 }, () => resolve(file)),
  );
}

export async function saveScreenshot(driver, name) {
  // Let the page paint what the DOM already holds (a frame, or a moment where none is drawn).
  await driver.executeAsyncScript(`
    const callback = arguments[arguments.length - 1];
    let called = false;
    const done = () => { if (!called) { called = true; callback(); } };
    setTimeout(done, 300);
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));
  `);
  return saveScreen(name);
}

// Runs `body`, the source of an async function taking `call(cmd, args, headers)`, in the current
// window's page; resolves with {ok: value} or {error: text}. Talks to the bridge the way
// src/shared/native/core.ts does, so journeys do not depend on what the web UI imports.
export async function inPage(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const call = async (cmd, args, headers = {}) => {
      const raw = args instanceof Uint8Array;
      const res = await fetch('app://localhost/__native/invoke/' + encodeURIComponent(cmd), {
        method: 'POST', headers: { ...headers, 'zv-body': raw ? 'raw' : 'json' },
        body: raw ? args : JSON.stringify(args ?? {}),
      });
      if (!res.ok) throw await res.text();
      if (res.headers.get('content-type') === 'application/octet-stream') return new Uint8Array(await res.arrayBuffer());
      const text = await res.text();
      return text === '' ? null : JSON.parse(text);
    };
    (${body})(call).then((v) => done({ ok: v }), (e) => done({ error: String(e) }));
  `);
}

// Switches the session to the window whose page carries `label`. A window hidden at start loads
// its page only after the main page's first paint, so it is waited for.
export async function switchToWindow(driver, label, { timeoutMs = HANG_GUARD_MS } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      if ((await driver.executeScript('return window.__ZV_WINDOW_LABEL__')) === label) return handle;
    }
    if (Date.now() > deadline) throw new Error(`no window labelled ${label}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The program's and driver's output, beside the screenshots, for reading a failed journey.
export async function saveLog(log, name) {
  const file = path.join(artifactsDir, `${name}.log`);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, log.join(''));
  return file;
}
