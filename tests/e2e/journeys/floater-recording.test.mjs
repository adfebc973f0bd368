// Recording from the floating bar: the bar starts, pauses and resumes the main window's take,
// the main window reviews it and saves it through the dialog; a Stop from the bar saves at once.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { inPage, saveScreenshot, startProgram, switchToWindow } from '../harness/program.mjs';
import { createUser, SERVICE, signIn, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

// A stand-in already answering on the port is used as it is (one started by hand, say).
async function serviceForJourney() {
  try {
    const own = await startService();
    return { control: own.control, close: own.close };
  } catch (error) {
    if (!/already answers/.test(error.message)) throw error;
    return { control: borrowedControl, close: async () => {} };
  }
}

async function borrowedControl(method, route, body) {
  const response = await fetch(`${SERVICE}/__control${route}`, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status}`);
  return response.json();
}

let service;
let program;

const button = (text) => By.xpath(`//button[normalize-space()="${text}"]`);
const visible = (driver, label) => inPage(driver, `async (call) => call('window.is_visible', { label: '${label}' })`);

async function waitForHash(driver, hash) {
  await driver.wait(async () => (await driver.executeScript('return window.location.hash')) === hash, HANG_GUARD_MS, `main window at ${hash}`);
}

// The saves of this user, as the save job left them in Downloads.
async function savedTakes() {
  const root = path.join(program.home, 'Downloads', 'Zorpavello');
  const found = [];
  for (const user of await readdir(root).catch(() => [])) {
    for (const take of await readdir(path.join(root, user)).catch(() => [])) {
      const files = await readdir(path.join(root, user, take)).catch(() => []);
      if (files.includes('recording.wav') && files.includes('transcript.json')) found.push(take);
    }
  }
  return found;
}

async function waitForTakes(count) {
  const deadline = Date.now() + HANG_GUARD_MS;
  while ((await savedTakes()).length < count) {
    assert.ok(Date.now() < deadline, `expected ${count} saved recordings`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

before(async () => {
  service = await serviceForJourney();
  const account = await createUser(service, 'Floater User');
  program = await startProgram();
  await signIn(program.driver, service, account.email);
});
after(async () => {
  await program?.stop();
  await service?.close();
});

test('start, pause and resume from the bar; the main window reviews and saves through the dialog', async () => {
  const { driver } = program;
  const shown = await inPage(driver, `async (call) => call('window.show', { label: 'floater' })`);
  assert.equal(shown.error, undefined, shown.error);

  await switchToWindow(driver, 'floater');
  await saveScreenshot(driver, 'floater-idle');
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS).click();
  const pause = await driver.wait(until.elementLocated(button('Pause')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(By.xpath('//span[normalize-space()="0:02"]')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'floater-recording');
  await pause.click();
  await driver.wait(until.elementLocated(button('Resume')), HANG_GUARD_MS).click();
  await driver.wait(until.elementLocated(button('Pause')), HANG_GUARD_MS);

  await driver.findElement(By.css('button[aria-label="Maximize"]')).click();
  await switchToWindow(driver, 'main');
  await driver.wait(async () => (await visible(driver, 'floater')).ok === false, HANG_GUARD_MS, 'the bar hides');
  assert.equal((await visible(driver, 'main')).ok, true);
  await waitForHash(driver, '#/recording');
  await driver.wait(until.elementLocated(By.xpath('//h1[normalize-space()="Recording"]')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'recording-live');

  await driver.findElement(By.css('button[aria-label="Stop"]')).click();
  const name = await driver.wait(until.elementLocated(By.css('#save-recording-name')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'recording-review');
  await name.clear();
  await name.sendKeys('Floater journey');
  await driver.findElement(button('+ Team')).click();
  await driver.findElement(button('Save Recording')).click();
  await waitForHash(driver, '#/');
  await waitForTakes(1);
});

test('Stop from the bar saves the take at once and leaves the main window at Home', async () => {
  const { driver } = program;
  await inPage(driver, `async (call) => call('window.show', { label: 'floater' })`);
  await switchToWindow(driver, 'floater');
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS).click();
  await driver.wait(until.elementLocated(button('Pause')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(By.xpath('//span[normalize-space()="0:02"]')), HANG_GUARD_MS);
  await driver.findElement(button('Stop')).click();
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'floater-after-stop');

  await switchToWindow(driver, 'main');
  await waitForHash(driver, '#/');
  await waitForTakes(2);
});
