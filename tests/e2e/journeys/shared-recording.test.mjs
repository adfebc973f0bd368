// Share links end to end: a link the program is started with waits through the sign-in and then
// opens the shared recording, which plays and switches to its stored English texts without a
// request; a link restricted to other people, handed over by a second launch, shows the
// service's refusal.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { programPath, saveLog, saveScreenshot, startProgram } from '../harness/program.mjs';
import { poll, signIn, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const OWNER = 'demo@zorpavello.test';
const viewer = `viewer-${Date.now()}@example.test`;

let service;
let program;
let publicToken;
let restrictedToken;

before(async () => {
  service = await startService();
  await service.control('POST', '/seed');
  await service.control('POST', '/users', { name: 'Vera Viewer', email: viewer, tandc: true });
  const { token } = await service.control('POST', '/sessions', { email: OWNER });
  const { items: recordings } = await service.call(token, 'GET', '/database/recordings?page=1&limit=10');
  const planning = recordings.find((r) => r.file_name === 'Weekly planning');
  const call = recordings.find((r) => r.file_name === 'Client call');
  // A translation stored with the recording: the English toggle shows it without asking anyone.
  await service.call(token, 'POST', '/database/update/transcript-content', {
    recording_id: planning.id,
    transcript_location: '',
    summary: 'Resumen: el beta sale esta semana.',
    summary_en: 'Summary: the beta ships this week.',
  });
  publicToken = (await service.call(token, 'POST', '/sharing/generate', { recording_id: planning.id })).token;
  restrictedToken = (
    await service.call(token, 'POST', '/sharing/generate', { recording_id: call.id, allowed_emails: ['someone.else@example.test'] })
  ).token;
  program = await startProgram({ args: [`zorpavello://share/${publicToken}`] });
});
after(async () => {
  if (program) await saveLog(program.log, 'shared-recording');
  await program?.stop();
  await service?.close();
});

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()="${text}"]`);

async function lastSeq() {
  const { entries } = await service.control('GET', '/journal');
  return entries.at(-1)?.seq ?? 0;
}

test('a share link at launch opens the shared recording after sign-in; it plays and its English toggle sends nothing', async () => {
  const { driver } = program;
  await signIn(driver, service, viewer, { landing: 'button[aria-label="Play"]' });
  assert.equal(await driver.executeScript('return window.location.hash'), `#/shared/${publicToken}`);
  await driver.wait(until.elementLocated(byText('h2', 'Weekly planning')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(byText('span', 'Shared by Demo User')), HANG_GUARD_MS);

  await driver.findElement(By.css('button[aria-label="Play"]')).click();
  await driver.wait(until.elementLocated(By.css('button[aria-label="Pause"]')), HANG_GUARD_MS);
  const position = await driver.findElement(By.css('[data-testid="position"]'));
  await driver.wait(async () => (await position.getText()) !== '0:00', HANG_GUARD_MS, 'the position to move');
  await driver.findElement(By.css('button[aria-label="Pause"]')).click();

  const before = await lastSeq();
  assert.ok(await driver.findElement(By.xpath('//*[contains(normalize-space(), "Resumen: el beta sale esta semana.")]')));
  await driver.findElement(By.css('button[aria-label="Translate to English"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//p[contains(normalize-space(), "Summary: the beta ships this week.")]')), HANG_GUARD_MS);
  // Long enough for a request the toggle might make to reach the journal.
  await new Promise((r) => setTimeout(r, 500));
  const { entries } = await service.control('GET', `/journal?since=${before}&path=/api`);
  assert.deepEqual(entries.map((e) => `${e.method} ${e.path}`), []);
  await driver.executeScript('document.querySelector("h2").scrollIntoView()');
  await saveScreenshot(driver, 'shared-recording-loaded');
});

test('a restricted share from a second launch shows the refusal in the service words', async () => {
  const { driver, env } = program;
  const exit = await new Promise((resolve) => {
    const child = spawn(programPath, [`zorpavello://share/${restrictedToken}`], { env, stdio: 'ignore' });
    child.on('exit', resolve);
  });
  assert.equal(exit, 0);
  await driver.wait(until.elementLocated(byText('h2', 'Unable to Load')), HANG_GUARD_MS);
  const text = await driver.findElement(By.xpath(`//p[contains(., "shared with specific people only")]`)).getText();
  assert.equal(text, `This recording was shared with specific people only. You are signed in as ${viewer}.`);
  await saveScreenshot(driver, 'shared-recording-failed');

  await driver.findElement(By.xpath('//button[normalize-space()="Go Home"]')).click();
  await poll(async () => (await driver.executeScript('return window.location.hash')) === '#/', HANG_GUARD_MS, 'Home');
});
