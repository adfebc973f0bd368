// A 30-minute local recording: its transcript shows while the audio is still read, it plays,
// and a timestamp near the end of the full transcript (far below what is drawn at first) seeks
// there and plays on; the history's quick view reaches the same end of its transcript.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveLog, saveScreenshot, startProgram } from '../harness/program.mjs';
import { toneWav } from '../harness/recording.mjs';
import { SERVICE, createUser, signIn, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const SECONDS = 30 * 60;
const SEGMENTS = 360;

let service;
let program;

before(async () => {
  service = await startService();
});
afterEach(async () => {
  if (!program) return;
  await saveLog(program.log, 'long-recording');
  await program.stop();
  program = null;
});
after(async () => {
  await service?.close();
});

const button = (label) => By.css(`button[aria-label="${label}"]`);
const fullViewLink = By.xpath('//button[contains(., "View Full Transcript")]');

// A local take in the user's folder, registered with the service as a local save registers it.
async function registerLongTake(account, home) {
  const id = crypto.randomUUID();
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), id);
  await mkdir(folder, { recursive: true });
  const wav = path.join(folder, 'recording.wav');
  await writeFile(wav, toneWav(SECONDS));
  const step = SECONDS / SEGMENTS;
  const segments = Array.from({ length: SEGMENTS }, (_, i) => ({
    text: `Point ${i} of the long meeting.`, start: i * step, end: (i + 1) * step, speaker: i % 2 ? 'Speaker B' : 'Speaker A',
  }));
  await writeFile(path.join(folder, 'transcript.json'), JSON.stringify({ segments, summary: null, action_items: null }));
  const response = await fetch(`${SERVICE}/api/database/upload`, {
    method: 'POST',
    headers: { authorization: `Bearer ${account.token}`, 'content-type': 'application/json' },
    body: JSON.stringify({
      id, file_name: 'Long meeting', file_tags: '', file_url: wav, duration: SECONDS, language: 'english',
      transcript_location: path.join(folder, 'transcript.json'), recording_type: 'live',
    }),
  });
  assert.ok(response.ok, `registration: ${response.status}`);
  return id;
}

test('a 30-minute local recording opens, plays, and seeks from the end of its full transcript; its quick view scrolls to the end', async () => {
  const account = await createUser(service);
  program = await startProgram();
  const { driver, home } = program;
  await signIn(driver, service, account.email);
  const id = await registerLongTake(account, home);

  await driver.executeScript(`window.location.hash = '#/recordings/${id}'`);
  await driver.wait(until.elementLocated(fullViewLink), HANG_GUARD_MS);
  const play = await driver.wait(until.elementLocated(button('Play')), HANG_GUARD_MS);
  await saveScreenshot(driver, 'long-recording-opened');
  await driver.wait(until.elementIsEnabled(play), HANG_GUARD_MS, 'the audio to be read');
  await driver.wait(until.elementLocated(By.css('audio[src^="blob:"]')), HANG_GUARD_MS);
  const total = await driver.findElement(By.css('[data-testid="total"]'));
  await driver.wait(async () => (await total.getText()) === '30:00', HANG_GUARD_MS, 'the audio length from its metadata');

  const position = await driver.findElement(By.css('[data-testid="position"]'));
  await play.click();
  await driver.wait(async () => (await position.getText()) !== '0:00', HANG_GUARD_MS, 'the position to move while playing');
  await driver.findElement(button('Pause')).click();
  await driver.wait(until.elementLocated(button('Play')), HANG_GUARD_MS);

  // The last entry is drawn only once the list is scrolled down to it.
  await driver.findElement(fullViewLink).click();
  const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"]')), HANG_GUARD_MS);
  const lastText = `Point ${SEGMENTS - 1} of the long meeting.`;
  assert.equal((await dialog.findElements(By.xpath(`.//*[normalize-space()="${lastText}"]`))).length, 0);
  await driver.executeScript('const list = arguments[0].querySelector(".overflow-y-auto"); list.scrollTop = list.scrollHeight;', dialog);
  const last = await driver.wait(until.elementLocated(By.xpath(`//*[@role="dialog"]//*[normalize-space()="${lastText}"]`)), HANG_GUARD_MS);
  await saveScreenshot(driver, 'long-recording-full-view-end');
  const stamp = await last.findElement(By.xpath('preceding-sibling::div//button'));
  assert.equal(await stamp.getText(), '29:55');
  await stamp.click();
  await driver.findElement(button('Close')).click();
  await driver.wait(async () => (await position.getText()) === '29:55', HANG_GUARD_MS, 'the position at 29:55');

  await driver.findElement(button('Play')).click();
  await driver.wait(async () => (await position.getText()) !== '29:55', HANG_GUARD_MS, 'playing on from 29:55');
  await saveScreenshot(driver, 'long-recording-playing');

  // The quick view's transcript tab draws its end once scrolled there too.
  await driver.findElement(button('Back')).click();
  await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="My Recordings"]')), HANG_GUARD_MS);
  const card = await driver.wait(until.elementLocated(By.xpath('//ul[@aria-label="Recordings"]/li[.//button[normalize-space()="Long meeting"]]')), HANG_GUARD_MS);
  await card.findElement(button('More')).click();
  await card.findElement(By.xpath('.//*[@role="menuitem"][normalize-space()="Transcript"]')).click();
  const panel = await driver.wait(until.elementLocated(By.css('[role="dialog"] [role="tabpanel"]')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(By.xpath('//*[@role="tabpanel"]//p[normalize-space()="Point 0 of the long meeting."]')), HANG_GUARD_MS);
  assert.equal((await panel.findElements(By.xpath(`.//p[normalize-space()="${lastText}"]`))).length, 0);
  await driver.executeScript('arguments[0].scrollTop = arguments[0].scrollHeight;', panel);
  await driver.wait(until.elementLocated(By.xpath(`//*[@role="tabpanel"]//p[normalize-space()="${lastText}"]`)), HANG_GUARD_MS);
  await saveScreenshot(driver, 'long-recording-quick-view-end');
});
