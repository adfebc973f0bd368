import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveScreenshot, startProgram } from '../harness/program.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

test('the main window shows the web UI served from the program itself', async () => {
  const { driver } = program;
  const heading = await driver.wait(until.elementLocated(By.css('h1')), HANG_GUARD_MS);
  assert.equal(await heading.getText(), 'Zorpavello');
  const url = await driver.getCurrentUrl();
  assert.match(url, /^app:\/\/localhost\/index\.html/);
  // The entry page's own title gives way to the name of the screen shown.
  await driver.wait(until.titleIs('Sign In – Zorpavello'), HANG_GUARD_MS);
  // The style sheet came from the asset table too: the page background is the theme's.
  const background = await driver.executeScript(
    'return getComputedStyle(document.body).backgroundColor',
  );
  assert.equal(background, 'rgb(247, 242, 234)');
  await saveScreenshot(driver, 'main-window');
});
