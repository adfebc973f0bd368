// The first hour of a new user: no control ends where the user is stuck, the floating bar records
// without bringing the main window back, the pages' console reaches the program's log without
// secrets, and quitting is clean.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { inPage, saveLog, saveScreenshot, startProgram, switchToWindow } from '../harness/program.mjs';
import { SAVE_DIALOG, startRecording } from '../harness/recording.mjs';
import { createUser, poll, signIn, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const run = promisify(execFile);
let service;
let account;

const button = (text) => By.xpath(`//button[normalize-space()="${text}"]`);
const labelled = (label) => By.css(`button[aria-label="${label}"]`);
const visible = async (driver, label) => (await inPage(driver, `async (call) => call('window.is_visible', { label: '${label}' })`)).ok;

async function waitForHash(driver, hash) {
  await driver.wait(async () => (await driver.executeScript('return window.location.hash')) === hash, HANG_GUARD_MS, `main window at ${hash}`);
}

// Whether a click at the middle of the element would reach it (nothing lies over it).
async function reachable(driver, element) {
  return driver.executeScript(
    `const el = arguments[0]; const r = el.getBoundingClientRect();
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return hit !== null && (hit === el || el.contains(hit));`,
    element,
  );
}

before(async () => {
  service = await startService();
  account = await createUser(service, 'First Hour');
});
after(async () => {
  await service?.close();
});

test('a start that finds no microphone says so and leads back to Home', async () => {
  const program = await startProgram({ env: { ZV_MOCK_CAPTURE: '0' } });
  try {
    const { driver } = program;
    await signIn(driver, service, account.email);
    await driver.findElement(labelled('Start Recording')).click();
    const alert = await driver.wait(until.elementLocated(By.css('[role="alert"]')), HANG_GUARD_MS);
    assert.equal(await alert.getText(), 'No microphone was found. Connect one and try again.');
    await saveScreenshot(driver, 'first-hour-no-microphone');
    await driver.findElement(button('Back to Home')).click();
    await waitForHash(driver, '#/');
    await driver.wait(until.elementLocated(labelled('Start Recording')), HANG_GUARD_MS);
  } finally {
    await program.stop();
  }
});

test('in one session: the panel, the floating bar, the console and quitting', async (t) => {
  const program = await startProgram();
  const { driver } = program;
  try {
    await signIn(driver, service, account.email);

    await t.test('the transcript panel dragged to its cap leaves Stop, Pause and Discard in reach', async () => {
      await startRecording(driver);
      const handle = await driver.findElement(By.css('[role="separator"][aria-label="Resize transcript"]'));
      const rect = await handle.getRect();
      await driver
        .actions()
        .move({ origin: handle })
        .press()
        .move({ x: Math.round(rect.x + rect.width / 2), y: 1, origin: 'viewport', duration: 300 })
        .release()
        .perform();
      const panel = await driver.findElement(By.css('[data-testid="live-transcript-panel"]'));
      const stop = await driver.findElement(labelled('Stop'));
      const panelTop = (await panel.getRect()).y;
      assert.ok(panelTop < rect.y - 50, 'the drag made the panel taller');
      assert.ok(panelTop >= (await stop.getRect()).y + (await stop.getRect()).height, 'the panel stays below the controls');
      await saveScreenshot(driver, 'first-hour-panel-at-cap');
      for (const label of ['Discard', 'Stop', 'Pause']) {
        assert.equal(await reachable(driver, await driver.findElement(labelled(label))), true, `${label} is covered`);
      }
      await stop.click();
      await driver.wait(until.elementLocated(SAVE_DIALOG), HANG_GUARD_MS);
      await driver.findElement(button('Discard')).click();
      await driver.findElement(By.xpath('//*[@aria-labelledby="discard-recording-title"]//button[normalize-space()="Discard"]')).click();
      await waitForHash(driver, '#/');
    });

    await t.test('Start from the floating bar leaves the main window hidden', async () => {
      await driver.findElement(By.css('button[title^="Hide the app"]')).click();
      await driver.wait(async () => (await visible(driver, 'main')) === false, HANG_GUARD_MS, 'the main window hides');
      await switchToWindow(driver, 'floater');
      await saveScreenshot(driver, 'first-hour-floater-idle');
      await driver.findElement(labelled('Start Recording')).click();
      await driver.wait(until.elementLocated(button('Pause')), HANG_GUARD_MS);
      await driver.wait(until.elementLocated(By.xpath('//span[normalize-space()="0:02"]')), HANG_GUARD_MS);
      await saveScreenshot(driver, 'first-hour-floater-recording');
      assert.equal(await visible(driver, 'main'), false, 'the main window came back');
      await driver.findElement(button('Discard')).click();
      await driver.findElement(button('Confirm?')).click();
      await driver.wait(until.elementLocated(labelled('Start Recording')), HANG_GUARD_MS);
      assert.equal(await visible(driver, 'main'), false);
      await driver.findElement(labelled('Maximize')).click();
      await switchToWindow(driver, 'main');
      await driver.wait(async () => (await visible(driver, 'main')) === true, HANG_GUARD_MS, 'the main window is back');
    });

    await t.test('page console messages reach standard error with window and level, secrets redacted', async () => {
      await driver.executeScript(
        "console.error('[journey] request failed', { headers: { Authorization: 'Bearer sekrit-bearer-1' } }, 'https://site.test/login?token=sekrit-query-2')",
      );
      await switchToWindow(driver, 'floater');
      await driver.executeScript("console.warn('[journey] from the bar')");
      await poll(async () => program.log.join('').includes('[page:floater] warn: [journey] from the bar'), HANG_GUARD_MS, 'the bar message in the log');
      const log = program.log.join('');
      assert.match(log, /\[page:main\] error: \[journey\] request failed \{"headers":\{"Authorization":"\[redacted\]"\}\} https:\/\/site\.test\/login\?token=\[redacted\]/);
      assert.doesNotMatch(log, /sekrit/);
    });

    await t.test("both windows carry the class that the desktop entry's StartupWMClass names", async () => {
      const { stdout } = await run('xwininfo', ['-root', '-tree'], { env: program.env });
      const classes = [...stdout.matchAll(/"Zorpavello": \(("[^"]*" "[^"]*")\)/g)].map((m) => m[1]);
      assert.ok(classes.length >= 2, `expected the main window and the bar:\n${stdout}`);
      assert.deepEqual(new Set(classes), new Set(['"zorpavello" "zorpavello"']));
    });

    await t.test('Quit from the floating bar ends the program without a GTK warning', async () => {
      // Clicked once the script call has answered: the program may be gone before a click's own answer.
      await driver.executeScript('const button = arguments[0]; setTimeout(() => button.click(), 0);', await driver.findElement(labelled('Quit Zorpavello')));
      await poll(async () => (await driver.getAllWindowHandles().then(() => false, () => true)), HANG_GUARD_MS, 'the program to quit');
      await saveLog(program.log, 'first-hour-quit');
      assert.doesNotMatch(program.log.join(''), /Gtk-CRITICAL|gtk_main_quit/);
    });
  } finally {
    await program.stop();
  }
});
