// The action-item tracker as an organisation administrator: the first member is chosen, their
// items load a page at a time as the list scrolls, and completing two moves them to "Complete"
// with the badges following. Then as a personal user, with no member picker.
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveLog, saveScreenshot, startProgram } from '../harness/program.mjs';
import { signedInHome, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const stamp = Date.now();
const admin = `zed-admin-${stamp}@example.test`;
const member = `amy-member-${stamp}@example.test`;

let service;
let program;
let home;

async function apiCall(token, route, json) {
  const response = await fetch(`${service.url}/api${route}`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify(json),
  });
  assert.ok(response.ok, `POST ${route}: ${response.status} ${await response.clone().text()}`);
}

before(async () => {
  service = await startService();
  await service.control('POST', '/users', { name: 'Zed Admin', email: admin, kind: 'admin', tandc: true });
  await service.control('POST', '/users', { name: 'Amy Member', email: member, kind: 'member', tandc: true });
  // Sixty open items of one of the member's recordings: two pages of the tracker.
  const { token } = await service.control('POST', '/sessions', { email: member });
  const id = `e2e-${stamp}`;
  await apiCall(token, '/database/upload', {
    id,
    file_name: 'Member sync',
    duration: 60,
    file_url: 'local://recording.wav',
    transcript_location: 'local://transcript.json',
  });
  await apiCall(token, '/database/update/transcript-content', {
    recording_id: id,
    transcript_location: '',
    action_items: Array.from({ length: 60 }, (_, i) => `Follow-up number ${String(i + 1).padStart(2, '0')}`),
  });
  home = await signedInHome(service, admin);
  program = await startProgram({ home });
});
after(async () => {
  if (program) await saveLog(program.log, 'action-items');
  await program?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await service?.close();
});

const label = (name) => By.css(`[aria-label="${name}"]`);

async function waitForLabel(driver, name) {
  return driver.wait(until.elementLocated(label(name)), HANG_GUARD_MS, `waiting for "${name}"`);
}

test("an administrator completes two of a member's sixty items, loading the second page by scrolling", async () => {
  const { driver } = program;
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
  await driver.executeScript('window.location.hash = "#/action-items"');

  await waitForLabel(driver, 'Select user, currently Amy Member');
  await waitForLabel(driver, 'Pending 60 action items');
  await waitForLabel(driver, 'Complete 0 action items');
  // Fifty come first; while every group is closed the end marker stands in view, so the next
  // page may already be in.
  const group = By.css('[aria-label="Member sync, 50 pending action items"], [aria-label="Member sync, 60 pending action items"]');
  await (await driver.wait(until.elementLocated(group), HANG_GUARD_MS, 'waiting for the member sync group')).click();
  await saveScreenshot(driver, 'action-items-admin');

  // The end marker comes into view at the bottom of the open group.
  await driver.executeScript('document.querySelector(\'[data-testid="action-items-end"]\').scrollIntoView()');
  await waitForLabel(driver, 'Member sync, 60 pending action items');
  const rows = await driver.findElements(By.css('[role="checkbox"]'));
  assert.equal(rows.length, 60);

  await driver.findElement(label('Follow-up number 01')).click();
  await driver.findElement(label('Follow-up number 60')).click();
  const bulk = await driver.findElement(label('mark as complete 2 action items'));
  assert.equal(await bulk.getText(), 'Mark as Complete (2)');
  await bulk.click();

  await waitForLabel(driver, 'Pending 58 action items');
  await waitForLabel(driver, 'Complete 2 action items');
  await driver.findElement(label('Complete 2 action items')).click();
  await (await waitForLabel(driver, 'Member sync, 2 completed action items')).click();
  await driver.wait(until.elementLocated(By.xpath('//p[starts-with(normalize-space(), "Completed ")]')), HANG_GUARD_MS);
  const done = await driver.findElements(By.css('[role="checkbox"]'));
  assert.deepEqual(await Promise.all(done.map((row) => row.getAttribute('aria-label'))), ['Follow-up number 01', 'Follow-up number 60']);
  await saveScreenshot(driver, 'action-items-admin-completed');
});

test('a personal user sees their own tracker without a member picker', async () => {
  await program.stop();
  await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await service.control('POST', '/seed');
  home = await signedInHome(service, 'demo@zorpavello.test');
  program = await startProgram({ home });
  const { driver } = program;
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
  await driver.executeScript('window.location.hash = "#/action-items"');
  await driver.wait(until.elementLocated(By.css('[aria-label^="Weekly planning, "]')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(By.css('[aria-label^="Overdue "][aria-label$=" action items"]')), HANG_GUARD_MS);
  assert.equal((await driver.findElements(By.xpath('//p[normalize-space()="Select User"]'))).length, 0);
  await driver.findElement(By.css('[aria-label^="Weekly planning, "]')).click();
  await saveScreenshot(driver, 'action-items-personal');
  await driver.findElement(By.css('[aria-label^="Overdue "][aria-label$=" action items"]')).click();
  await driver.wait(until.elementLocated(By.css('[aria-label^="Client call, "]')), HANG_GUARD_MS).click();
  await saveScreenshot(driver, 'action-items-personal-overdue');
});
