// `make run` as a newcomer meets it: scripts/run-dev starts the stand-in service and the program,
// prints the one-time code in its own output, and leaves nothing behind when the program quits
// or the run is interrupted, so a second run in a new terminal just works. The program is the
// real one, started by run-dev; a wrapper in a build folder of the journey's own adds the
// automation switch and records what run-dev passed it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver, { By, until } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';
import { freePort, inPage, privateSession, programPath, repoRoot, switchToWindow, userFolders } from '../harness/program.mjs';
import { logOut, poll, SERVICE } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const runDev = path.join(repoRoot, 'scripts', 'run-dev');
let home;
let buildDir;
let session;
let env;

const healthy = () =>
  fetch(`${SERVICE}/__control/health`, { signal: AbortSignal.timeout(1000) }).then(
    (r) => r.ok,
    () => false,
  );

before(async () => {
  home = await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-rundev-'));
  const xdg = await userFolders(home);
  buildDir = path.join(home, 'build');
  await mkdir(path.join(buildDir, 'shell'), { recursive: true });
  const wrapper = path.join(buildDir, 'shell', 'zorpavello');
  await writeFile(wrapper, `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > "$HOME/program-args"\nexec "${programPath}" --automation\n`);
  await chmod(wrapper, 0o755);
  session = await privateSession(xdg);
  env = { ...process.env, ...xdg, DBUS_SESSION_BUS_ADDRESS: session.address, ZV_MOCK_CAPTURE: '1' };
});
after(async () => {
  await session?.stop();
  await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

// One `make run`: run-dev with the Makefile's arguments, its output kept.
function startRunDev(extraEnv = {}) {
  const child = spawn(runDev, [buildDir, '8787', path.join(home, 'snapshot.json')], {
    env: { ...env, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true, // a terminal of its own: Ctrl-C reaches its whole process group
  });
  const run = { child, output: '', exited: new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal }))) };
  child.stdout.on('data', (d) => (run.output += d));
  child.stderr.on('data', (d) => (run.output += d));
  return run;
}

async function attach(inspectorPort) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`, `--target=127.0.0.1:${inspectorPort}`], {
    env,
    stdio: 'ignore',
  });
  await poll(() => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), HANG_GUARD_MS, 'WebKitWebDriver');
  const driver = await webdriver.WebDriver.createSession(new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`)), new webdriver.Capabilities({}));
  await driver.manage().setTimeouts({ pageLoad: HANG_GUARD_MS, script: HANG_GUARD_MS });
  await poll(() => switchToWindow(driver, 'main').then(() => true, () => false), HANG_GUARD_MS, 'the main window');
  return { driver, stop: () => driverProcess.kill('SIGTERM') };
}

// Signs in with the demo account and the code that this run's own service printed.
async function signInFromOutput(driver, run) {
  const email = run.output.match(/Demo accounts: (\S+) \(personal\)/)?.[1];
  assert.ok(email, `no demo account in the output:\n${run.output}`);
  const field = await driver.wait(until.elementLocated(By.css('input[placeholder="Enter your email"]')), HANG_GUARD_MS).catch(async (error) => {
    throw new Error(`${error.message}; the window shows ${await driver.executeScript('return location.href + " " + document.body.innerText')}\n${run.output}`);
  });
  await field.sendKeys(email);
  await driver.findElement(By.xpath('//button[normalize-space()="Sign In"]')).click();
  await driver.wait(until.elementLocated(By.css('input[aria-label="Digit 1"]')), HANG_GUARD_MS);
  let code;
  await poll(async () => (code = run.output.match(new RegExp(`\\[outbox\\] to=${email.replace(/[.+]/g, '\\$&')} \\S+ code=(\\d{4})`))?.[1]), HANG_GUARD_MS, 'the code in run-dev output');
  await driver.findElement(By.css('input[aria-label="Digit 1"]')).sendKeys(code);
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
}

const listening = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });

async function oneRun() {
  await rm(path.join(home, 'program-args'), { force: true });
  const inspector = await freePort();
  const run = startRunDev({ WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` });
  try {
    await poll(healthy, HANG_GUARD_MS, 'the stand-in service');
    await poll(() => listening(inspector), HANG_GUARD_MS, 'the program');
    const { driver, stop } = await attach(inspector);
    try {
      await signInFromOutput(driver, run);
      // Signed out again, so that the next run has to sign in with a code of its own.
      await logOut(driver);
      // The window's close button: the quit flow, then the program exits.
      await inPage(driver, `async (call) => call('window.close', { label: 'main' })`).catch(() => undefined);
    } finally {
      stop();
    }
    const { code } = await Promise.race([run.exited, new Promise((_, reject) => setTimeout(() => reject(new Error(`run-dev did not end:\n${run.output}`)), 30_000))]);
    assert.equal(code, 0, run.output);
    assert.equal(await healthy(), false, 'the stand-in service outlived the program');
    assert.deepEqual((await readFile(path.join(home, 'program-args'), 'utf8')).trim().split('\n'), ['0'], 'run-dev passed arguments to the program');
    return run;
  } finally {
    await end(run);
  }
}

// Ends a run that a failure left running the way a closed terminal does, so its service goes too.
async function end(run) {
  if (run.child.exitCode !== null || run.child.signalCode !== null) return;
  process.kill(-run.child.pid, 'SIGHUP');
  const timer = setTimeout(() => process.kill(-run.child.pid, 'SIGKILL'), 15_000);
  await run.exited;
  clearTimeout(timer);
}

test('make run twice in a row: each run signs in with the code its own service printed, and ends its service', async () => {
  const first = await oneRun();
  assert.match(first.output, /devservice listening on http:\/\/127\.0\.0\.1:8787/);
  const second = await oneRun();
  assert.doesNotMatch(second.output, /EADDRINUSE/);
  assert.match(second.output, /\[outbox\] to=\S+ purpose=\S+ code=\d{4}/);
});

test('Ctrl-C in the terminal ends the service with the program', async () => {
  await rm(path.join(home, 'program-args'), { force: true });
  const run = startRunDev();
  await poll(healthy, HANG_GUARD_MS, 'the stand-in service');
  await poll(() => readFile(path.join(home, 'program-args')).then(() => true, () => false), HANG_GUARD_MS, 'the program');
  try {
    process.kill(-run.child.pid, 'SIGINT');
    const { code } = await Promise.race([run.exited, new Promise((resolve) => setTimeout(() => resolve({ code: 'still running' }), 20_000))]);
    assert.equal(code, 130, run.output);
    await poll(async () => !(await healthy()), HANG_GUARD_MS, 'the stand-in service to stop');
  } finally {
    await end(run);
  }
});

test('a port taken by something else is refused clearly, and nothing starts', async () => {
  const squatter = net.createServer().listen(8787, '127.0.0.1');
  await new Promise((resolve) => squatter.once('listening', resolve));
  try {
    await rm(path.join(home, 'program-args'), { force: true });
    const run = startRunDev();
    const { code } = await run.exited;
    assert.equal(code, 1);
    assert.match(run.output, /run-dev: port 8787 on 127\.0\.0\.1 is already in use by pid \d+ \(\S*node /);
    await assert.rejects(readFile(path.join(home, 'program-args')), 'the program was started');
  } finally {
    await new Promise((resolve) => squatter.close(resolve));
  }
});
