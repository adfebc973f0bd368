// Connecting a cloud drive from Settings: the app asks the stand-in service for the drive's
// authorisation page and hands it to the system browser; a stand-in browser, registered as the
// desktop's handler for web addresses, visits it; the next visit of Settings shows the drive.
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveScreenshot, startProgram } from '../harness/program.mjs';
import { startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const IDENTIFIER = 'com.vintrel.pelvarn-desktop';
const email = `drive-${Date.now()}@example.test`;

let service;
let program;
let home;

const control = (method, route, body) => service.control(method, route, body);

// The desktop's default browser in this home: a script that loads the page it is given.
async function installBrowser(folder) {
  const visited = path.join(folder, 'browser-visits.log');
  const script = path.join(folder, 'stand-in-browser.sh');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${visited}'\nexec curl -fsS -o /dev/null "$1"\n`);
  await chmod(script, 0o755);
  const applications = path.join(folder, '.local', 'share', 'applications');
  await mkdir(applications, { recursive: true });
  await writeFile(
    path.join(applications, 'stand-in-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  await mkdir(path.join(folder, '.config'), { recursive: true });
  await writeFile(
    path.join(folder, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\nx-scheme-handler/https=stand-in-browser.desktop\n',
  );
  return visited;
}

async function waitUntil(check, what, timeoutMs = HANG_GUARD_MS) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    assert.ok(Date.now() < deadline, `timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

let visits;

before(async () => {
  service = await startService();
  await control('POST', '/users', { name: 'Drive User', email, tandc: true });
  const { token, user } = await control('POST', '/sessions', { email });
  home = await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-drive-'));
  visits = await installBrowser(home);
  // Signed in from the start: the settings file holds the session the way sign-in leaves it.
  const data = path.join(home, '.local', 'share', IDENTIFIER);
  await mkdir(data, { recursive: true });
  await writeFile(path.join(data, 'pelvarn-desktop.json'), JSON.stringify({ token, user }, null, 2));
  program = await startProgram({ home });
});
after(async () => {
  await program?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await service?.close();
});

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()="${text}"]`);

async function optionRow(driver, title) {
  return driver.wait(until.elementLocated(By.css(`[data-testid="storage-option-${title}"]`)), HANG_GUARD_MS);
}

test('a user connects Google Drive from Settings through the browser and sees it connected', async () => {
  const { driver } = program;
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);

  // Home's storage card leads to Settings with the storage list open.
  const card = await driver.wait(until.elementLocated(byText('span', 'Connect Drive')), HANG_GUARD_MS);
  await card.click();
  await driver.wait(until.elementLocated(byText('h1', 'Settings')), HANG_GUARD_MS);
  const google = await optionRow(driver, 'Google Drive');
  assert.match(await google.getText(), /Not Connected/);

  await google.findElement(By.css('button')).click();
  await waitUntil(async () => (await readFile(visits, 'utf8').catch(() => '')).includes('/oauth/google/consent'), 'the browser visit');
  await waitUntil(async () => {
    const { users } = await control('GET', '/users');
    return users.find((u) => u.email === email)?.drives.google === true;
  }, 'the service to mark the drive connected');

  // The next visit of Settings loads the status again.
  await driver.findElement(By.css('button[aria-label="Back"]')).click();
  await driver.wait(until.elementLocated(By.css('button[aria-label="Account menu"]')), HANG_GUARD_MS).click();
  await driver.wait(until.elementLocated(By.xpath('//button[@role="menuitem"][normalize-space()="Settings"]')), HANG_GUARD_MS).click();
  await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Storage Location"]')), HANG_GUARD_MS).click();
  const connected = await optionRow(driver, 'Google Drive');
  await driver.wait(async () => /Connected/.test(await connected.getText()) && !/Not Connected/.test(await connected.getText()), HANG_GUARD_MS);
  assert.ok(await connected.findElement(By.css('button[aria-label="Disconnect Google Drive"]')));
  await saveScreenshot(driver, 'settings-drive-connected');
});
