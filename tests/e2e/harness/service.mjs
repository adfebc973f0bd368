// The stand-in service for journeys, and signing a user in through the real sign-in screen.
// The web UI is built against 127.0.0.1:8787, so there is one service at a time on that port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { repoRoot } from './program.mjs';
import { HANG_GUARD_MS } from './guard.mjs';

export const SERVICE = 'http://127.0.0.1:8787';

async function healthy() {
  try {
    return (await fetch(`${SERVICE}/__control/health`, { signal: AbortSignal.timeout(1000) })).ok;
  } catch {
    return false;
  }
}

export async function poll(check, timeoutMs, what, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

// Starts a service of this journey's own, with a snapshot file so its data survives stop() and
// start(): a recording parked while it was away must find its user and session when it is back.
export async function startService() {
  if (await healthy()) {
    throw new Error(`another stand-in service already answers on ${SERVICE}; stop it before running these journeys`);
  }
  const dir = await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-service-'));
  const root = path.join(repoRoot, 'devservice');
  let child = null;
  const running = () => child !== null && child.exitCode === null && child.signalCode === null;

  const service = {
    url: SERVICE,
    async start() {
      if (running()) return;
      // Its own process group, so stopping it also stops the loader's child process.
      child = spawn(
        path.join(root, 'node_modules', '.bin', 'tsx'),
        // The pipe on its input ends when this process does, however it ends: the service then
        // stops and frees the port for the next journey.
        ['src/main.ts', '--port', '8787', '--snapshot', path.join(dir, 'snapshot.json'), '--exit-with-stdin'],
        { cwd: root, stdio: ['pipe', 'ignore', 'ignore'], detached: true },
      );
      await poll(healthy, HANG_GUARD_MS, 'the stand-in service to start');
    },
    async stop() {
      if (!running()) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      process.kill(-child.pid, 'SIGINT');
      const timer = setTimeout(() => process.kill(-child.pid, 'SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
      await poll(async () => !(await healthy()), HANG_GUARD_MS, 'the stand-in service to stop');
    },
    async close() {
      await service.stop();
      await rm(dir, { recursive: true, force: true });
    },
    async control(method, route, body) {
      const response = await fetch(`${SERVICE}/__control${route}`, {
        method,
        headers: body ? { 'content-type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      });
      assert.ok(response.ok, `${method} ${route}: ${response.status} ${await response.clone().text()}`);
      return response.json();
    },
    // A request of a signed-in user's, as another device of theirs makes it: to set up what the
    // program then finds.
    async call(token, method, route, json) {
      const response = await fetch(`${SERVICE}/api${route}`, {
        method,
        headers: { authorization: `Bearer ${token}`, ...(json === undefined ? {} : { 'content-type': 'application/json' }) },
        body: json === undefined ? undefined : JSON.stringify(json),
      });
      assert.ok(response.ok, `${method} ${route}: ${response.status} ${await response.clone().text()}`);
      const body = await response.json();
      return body.data ?? body;
    },
    // A signed-in user of the service's own, for reading what the program sent.
    async api(token, route) {
      const response = await fetch(`${SERVICE}/api${route}`, { headers: { authorization: `Bearer ${token}` } });
      assert.ok(response.ok, `GET ${route}: ${response.status}`);
      const body = await response.json();
      return body.data ?? body;
    },
  };
  await service.start();
  return service;
}

export async function createUser(service, name = 'Journey User') {
  const email = `e2e-${Date.now()}-${Math.random().toString(36).slice(2, 8)}@example.test`;
  const { user } = await service.control('POST', '/users', { name, email, tandc: true });
  const { token } = await service.control('POST', '/sessions', { email });
  return { email, user, token };
}

// Signs in through the sign-in screen with the code from the service's outbox; ends on Home, or
// where `landing` (a CSS selector) says the login leads.
export async function signIn(driver, service, email, { landing = 'button[aria-label="Start Recording"]' } = {}) {
  await service.control('DELETE', '/outbox');
  const field = await driver.wait(until.elementLocated(By.css('input[placeholder="Enter your email"]')), HANG_GUARD_MS);
  await field.sendKeys(email);
  await driver.findElement(By.xpath('//button[normalize-space()="Sign In"]')).click();
  await driver.wait(until.elementLocated(By.css('input[aria-label="Digit 1"]')), HANG_GUARD_MS);
  let code;
  await poll(
    async () => {
      const { messages } = await service.control('GET', `/outbox?to=${encodeURIComponent(email)}`);
      code = messages.at(-1)?.code;
      return Boolean(code);
    },
    HANG_GUARD_MS,
    'the sign-in code in the outbox',
  );
  await driver.findElement(By.css('input[aria-label="Digit 1"]')).sendKeys(code);
  await driver.wait(until.elementLocated(By.css(landing)), HANG_GUARD_MS);
}

const SIGN_IN_FIELD = 'input[placeholder="Enter your email"]';

// Logs out from Home's account menu and confirms; ends on the sign-in screen, however long the
// log-out waits for the work under way.
export async function logOut(driver) {
  await driver.findElement(By.css('button[aria-label="Account menu"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Logout"]')), HANG_GUARD_MS).click();
  await driver.wait(until.elementLocated(By.xpath('//*[@role="alertdialog"]//button[normalize-space()="Log Out"]')), HANG_GUARD_MS).click();
  await driver.wait(until.elementLocated(By.css(SIGN_IN_FIELD)), HANG_GUARD_MS, 'the sign-in screen after the log-out');
}

// After a restart with the same home: signed in already when the keyring kept the session,
// through the sign-in screen otherwise.
export async function signedInAgain(driver, service, email) {
  await driver.wait(until.elementLocated(By.css(`button[aria-label="Start Recording"], ${SIGN_IN_FIELD}`)), HANG_GUARD_MS);
  if ((await driver.findElements(By.css(SIGN_IN_FIELD))).length > 0) await signIn(driver, service, email);
}

// The settings file of a program's home.
export const settingsFile = (home) => path.join(home, '.local', 'share', 'com.vintrel.pelvarn-desktop', 'pelvarn-desktop.json');

// A home folder whose settings file already holds the user's session, as a sign-in leaves it;
// the program seals the token at its first start.
export async function signedInHome(service, email) {
  const { token, user } = await service.control('POST', '/sessions', { email });
  const home = await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-home-'));
  await mkdir(path.dirname(settingsFile(home)), { recursive: true });
  await writeFile(settingsFile(home), JSON.stringify({ token, user }, null, 2));
  return home;
}

// Adds keys to the settings file of a home that `signedInHome` made.
export async function addSettings(home, values) {
  const file = settingsFile(home);
  await writeFile(file, JSON.stringify({ ...JSON.parse(await readFile(file, 'utf8')), ...values }, null, 2));
}
