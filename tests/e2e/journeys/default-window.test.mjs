// What a user needs on each screen is in view at the default window size and at 800 x 600:
// Home's storage card clear of the raised record button, Settings' header staying put while its
// rows scroll, the Save dialog's storage choice and the Contact form's Submit button.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveScreenshot, startProgram } from '../harness/program.mjs';
import { SAVE_DIALOG, startRecording, stopRecording } from '../harness/recording.mjs';
import { createUser, signIn, startService } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

let service;
let program;

before(async () => {
  service = await startService();
  const account = await createUser(service, 'Window Sizes');
  program = await startProgram();
  await signIn(program.driver, service, account.email);
});
after(async () => {
  await program?.stop();
  await service?.close();
});

// Whether all of the element at `xpath` lies inside the window with nothing drawn over its middle;
// with `scroll`, after scrolling it into view. Looked up afresh: screens re-render on focus.
async function inView(driver, xpath, { scroll = false } = {}) {
  return driver.executeScript(
    `const el = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     if (!el) return { missing: arguments[0] };
     if (arguments[1]) el.scrollIntoView({ block: 'nearest' });
     const r = el.getBoundingClientRect();
     const inside = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return { inside, uncovered: hit !== null && (hit === el || el.contains(hit)), rect: [r.top, r.bottom, innerHeight] };`,
    xpath,
    scroll,
  );
}

async function expectInView(driver, xpath, options) {
  const seen = await inView(driver, xpath, options);
  assert.deepEqual([seen.inside, seen.uncovered], [true, true], `${xpath}: ${JSON.stringify(seen)}`);
}

async function goTo(driver, hash) {
  await driver.executeScript(`location.hash = '${hash}'`);
}

// Every place that Home, its menu, the bottom bar and a share link lead to shows a screen with a
// way back.
test('no control of Home, the bottom bar or a share link ends on an empty window', async () => {
  const { driver } = program;
  await driver.manage().window().setRect({ width: 1000, height: 700 });
  const places = [
    ['//button[.//*[normalize-space()="This Month"]]', '#/history'],
    ['//button[.//*[starts-with(normalize-space(), "View Action Items")]]', '#/action-items'],
    ['//button[.//*[normalize-space()="Connect Drive"]]', '#/settings?openStorageDropdown=true'],
    ['//nav//button[normalize-space()="History"] | //button[normalize-space()="History"]', '#/history'],
    ['MENU://button[normalize-space()="Settings"]', '#/settings'],
    ['MENU://button[.//*[contains(., "@")]]', '#/account'],
  ];
  for (const [control, hash] of places) {
    await goTo(driver, '#/');
    await driver.wait(until.elementLocated(By.xpath('//h2[normalize-space()="Ready to Record?"]')), HANG_GUARD_MS);
    let xpath = control;
    if (control.startsWith('MENU:')) {
      xpath = control.slice('MENU:'.length);
      await clickWhenThere(driver, '//button[@aria-label="Account menu"]');
    }
    await clickWhenThere(driver, xpath);
    await driver.wait(async () => (await driver.executeScript('return location.hash')) === hash, HANG_GUARD_MS, `at ${hash}`);
    await driver.wait(
      async () => (await driver.executeScript("return document.getElementById('root').innerText.trim().length")) > 20,
      HANG_GUARD_MS,
      `a screen at ${hash}`,
    );
    const ways = await countWaysBack(driver);
    assert.ok(ways > 0, `no way back from ${hash}`);
  }
  // A share link (or a remembered share token at sign-in) opens the shared recording's route; a
  // token the service does not know still shows a screen with the way Home.
  await goTo(driver, '#/shared/no-such-token');
  await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="Unable to Load"]')), HANG_GUARD_MS);
  assert.ok((await countWaysBack(driver)) > 0, 'no way back from a shared recording that failed to load');
});

// Found and clicked in one task of the page: Home re-renders its controls as its figures come in,
// and a node found by one driver call may be gone by the next.
async function clickWhenThere(driver, xpath) {
  const script = `const node = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    if (node) node.click();
    return node !== null;`;
  await driver.wait(() => driver.executeScript(script, xpath), HANG_GUARD_MS, `${xpath} to click`);
}

async function countWaysBack(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll('button')].filter((b) => b.getAttribute('aria-label') === 'Back' || ['Home', 'Go Home'].includes(b.textContent.trim())).length`,
  );
}

for (const [width, height] of [
  [1000, 700],
  [800, 600],
]) {
  test(`at ${width} x ${height}`, async (t) => {
    const { driver } = program;
    await driver.manage().window().setRect({ width, height });
    await driver.wait(async () => (await driver.executeScript('return innerWidth')) === width, HANG_GUARD_MS, 'the window size');
    const size = `${width}x${height}`;

    await t.test("Home's storage card is in view, clear of the record button", async () => {
      await goTo(driver, '#/');
      const card = '//button[.//*[normalize-space()="Connect Drive"]]';
      await driver.wait(until.elementLocated(By.xpath(card)), HANG_GUARD_MS);
      await saveScreenshot(driver, `window-${size}-home`);
      // At the default size without scrolling; in a smaller window scrolled to, never under the button.
      await expectInView(driver, card, { scroll: height < 700 });
    });

    await t.test("Settings' header stays put while the rows scroll", async () => {
      await goTo(driver, '#/settings');
      const title = '//h1[normalize-space()="Settings"]';
      await driver.wait(until.elementLocated(By.xpath(title)), HANG_GUARD_MS);
      const last = '//button[normalize-space()="About Zorpavello"]';
      await inView(driver, last, { scroll: true });
      await saveScreenshot(driver, `window-${size}-settings-scrolled`);
      await expectInView(driver, last);
      await expectInView(driver, title);
    });

    await t.test('the Contact form shows its Submit button', async () => {
      await goTo(driver, '#/contact-us');
      const submit = '//button[@type="submit"]';
      await driver.wait(until.elementLocated(By.xpath(submit)), HANG_GUARD_MS);
      await saveScreenshot(driver, `window-${size}-contact`);
      await expectInView(driver, submit);
    });

    await t.test('the Save dialog shows the storage choice and its buttons', async () => {
      await goTo(driver, '#/');
      await startRecording(driver);
      await stopRecording(driver);
      await saveScreenshot(driver, `window-${size}-save-dialog`);
      for (const text of ['Local', 'OneDrive', 'Drive', 'Discard', 'Save Recording']) {
        await expectInView(driver, `//*[@aria-labelledby="save-recording-title"]//button[normalize-space()="${text}"]`);
      }
      const dialog = await driver.findElement(SAVE_DIALOG);
      await dialog.findElement(By.xpath('.//button[normalize-space()="Discard"]')).click();
      await driver.findElement(By.xpath('//*[@aria-labelledby="discard-recording-title"]//button[normalize-space()="Discard"]')).click();
      await driver.wait(async () => (await driver.executeScript('return location.hash')) === '#/', HANG_GUARD_MS, 'back at Home');
    });
  });
}
