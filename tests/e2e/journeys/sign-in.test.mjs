// Signing in end to end: the real program against the stand-in service on loopback, with the
// one-time code read from the service's development outbox.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveScreenshot, startProgram } from '../harness/program.mjs';
import { startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const email = `e2e-${Date.now()}@example.test`;

let service;
let program;

const control = (method, route, body) => service.control(method, route, body);

before(async () => {
  service = await startService();
  await control('POST', '/users', { name: 'Journey User', email, tandc: true });
  program = await startProgram();
});
after(async () => {
  await program?.stop();
  await service?.close();
});

test('a user signs in with the mailed code and lands on Home', async () => {
  const { driver } = program;
  const field = await driver.wait(until.elementLocated(By.css('input[placeholder="Enter your email"]')), HANG_GUARD_MS);
  await field.sendKeys(email);
  await driver.findElement(By.xpath('//button[normalize-space()="Sign In"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//h1[normalize-space()="Verify Your Email"]')), HANG_GUARD_MS);

  let code;
  const deadline = Date.now() + HANG_GUARD_MS;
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

  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
  const hash = await driver.executeScript('return window.location.hash');
  assert.ok(hash === '' || hash === '#/', `landed on ${hash}`);
  await saveScreenshot(driver, 'signed-in-home');
});
