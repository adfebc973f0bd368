// Importing an audio file as a user does: the upload button, the system's open dialog (the GTK
// chooser, typed into with xdotool), the Upload Recording dialog and the Save dialog.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { saveScreen } from './program.mjs';
import { pcmWav } from './recording.mjs';
import { poll } from './service.mjs';
import { HANG_GUARD_MS } from './guard.mjs';

// For benchmarks outside the journeys' package.
export { By };

// A mono 16-bit WAV of `seconds` (16 kHz unless given), a tone during the first two of every five seconds.
export function toneWav(seconds, rate = 16000) {
  const data = Buffer.alloc(seconds * rate * 2);
  for (let i = 0; i < seconds * rate; i++) {
    if ((i / rate) % 5 < 2) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  }
  return pcmWav(data, rate);
}

const xdotool = (args) =>
  new Promise((resolve) => execFile('xdotool', args, { timeout: 10_000 }, (error, stdout) => resolve(error ? '' : stdout.trim())));


// Types the path into the GTK file chooser, as a user who knows where the file is would.
async function chooseInOpenDialog(filePath) {
  let window = '';
  await poll(async () => (window = (await xdotool(['search', '--onlyvisible', '--name', '^Open$'])).split('\n')[0]) !== '', HANG_GUARD_MS, 'the open dialog');
  await xdotool(['windowfocus', '--sync', window]);
  await xdotool(['key', '--clearmodifiers', 'ctrl+l']);
  await xdotool(['type', '--delay', '15', filePath]);
  // The first Return may only close the completion popup of the location field.
  const closed = async () => (await xdotool(['search', '--onlyvisible', '--name', '^Open$'])) === '';
  for (let tries = 0; tries < 4 && !(await closed()); tries++) {
    await xdotool(['key', 'Return']);
    await poll(closed, 5000, 'the open dialog to close').catch(() => {});
  }
  if (!(await closed())) {
    await saveScreen('stuck');
    throw new Error('the open dialog did not take the typed path');
  }
}

export const UPLOAD_DIALOG = By.css('[role="dialog"][aria-labelledby="upload-recording-title"]');
export const SAVE_DIALOG = By.css('[role="dialog"][aria-labelledby="save-recording-title"]');

export async function pickFile(driver, filePath) {
  await (await driver.wait(until.elementLocated(By.css('button[aria-label="Upload a recording"]')), HANG_GUARD_MS)).click();
  await chooseInOpenDialog(filePath);
  const dialog = await driver.wait(until.elementLocated(UPLOAD_DIALOG), HANG_GUARD_MS);
  await dialog.findElement(By.xpath(`.//span[normalize-space()="${path.basename(filePath)}"]`));
  return dialog;
}

export async function saveAs(driver, option, { timeoutMs = HANG_GUARD_MS } = {}) {
  const dialog = await driver.wait(until.elementLocated(SAVE_DIALOG), HANG_GUARD_MS);
  if (option) {
    const choice = await dialog.findElement(By.xpath(`.//button[@aria-pressed][normalize-space()="${option}"]`));
    await driver.wait(async () => (await choice.getAttribute('class')).includes('dashed') === false, HANG_GUARD_MS, 'the drive to show as connected');
    await choice.click();
    await driver.wait(async () => (await choice.getAttribute('aria-pressed')) === 'true', HANG_GUARD_MS);
  }
  await dialog.findElement(By.xpath('.//button[normalize-space()="Save Recording"]')).click();
  await driver.wait(async () => (await driver.getCurrentUrl()).endsWith('#/history'), timeoutMs, 'the history after the save');
}

