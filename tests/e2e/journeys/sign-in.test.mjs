// Signing in end to end: the real program against the stand-in service on loopback, with the
// one-time code read from the service's development outbox.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { repoRoot, saveScreenshot, startProgram } from '../harness/program.mjs';

const SERVICE = 'http://127.0.0.1:8787';
const email = `e2e-${Date.now()}@example.test`;

let service;
let program;

async function healthy() {
  try {
    return (await fetch(`${SERVICE}/__control/health`)).ok;
  } catch {
    return false;
  }
}

async function ensureService() {
  if (await healthy()) return;
  const root = path.join(repoRoot, 'devservice');
  // Its own process group, so stopping it also stops the loader's child process.
  service = spawn(path.join(root, 'node_modules', '.bin', 'tsx'), ['src/main.ts', '--port', '8787'], {
    cwd: root,
    stdio: 'ignore',
    detached: true,
  });
  const deadline = Date.now() + 20_000;
  while (!(await healthy())) {
    if (Date.now() > deadline) throw new Error('the stand-in service did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function control(method, route, body) {
  const response = await fetch(`${SERVICE}/__control${route}`, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status}`);
  return response.json();
}

before(async () => {
  await ensureService();
  await control('POST', '/users', { name: 'Journey User', email, tandc: true });
  program = await startProgram();
});
after(async () => {
  await program?.stop();
  if (service?.exitCode === null) process.kill(-service.pid, 'SIGTERM');
});

test('a user signs in with the mailed code and lands on Home', async () => {
  const { driver } = program;
  const field = await driver.wait(until.elementLocated(By.css('input[placeholder="Enter your email"]')), 15_000);
  await field.sendKeys(email);
  await driver.findElement(By.xpath('//button[normalize-space()="Sign In"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//h1[normalize-space()="Verify Your Email"]')), 10_000);

  let code;
  const deadline = Date.now() + 10_000;
  while (!code) {
    const { messages } = await control('GET', `/outbox?to=${encodeURIComponent(email)}`);
    code = messages.at(-1)?.code;
    if (!code) {
      assert.ok(Date.now() < deadline, 'no code reached the outbox');
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const first = await driver.findElement(By.css('input[aria-label="Digit 1"]'));
  await first.sendKeys(code);

  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), 15_000);
  const hash = await driver.executeScript('return window.location.hash');
  assert.ok(hash === '' || hash === '#/', `landed on ${hash}`);
  await saveScreenshot(driver, 'signed-in-home');
});
