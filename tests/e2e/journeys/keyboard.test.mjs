// The program by keyboard alone: every key below is a real key event sent through the X server
// into the window (xdotool under the journey's Xvfb), never a driver's click or typing; the driver
// only reads where the focus is. Each road ends with the focus where a user expects it, and
// axe-core's rules find no serious fault, colour contrast aside, on the screens it passes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { expectFocus, expectNoSeriousViolation, press, tabTo, typeKeys } from '../harness/access.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { saveScreenshot } from '../harness/program.mjs';
import { TRANSCRIPT } from '../harness/recording.mjs';
import { SERVICE, createUser, poll, signedInHome } from '../harness/service.mjs';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

const { service, launch } = await journeyFile('keyboard', { endScreenshots: true });

const heading = (name) => By.xpath(`//h1[normalize-space()=${JSON.stringify(name)}]`);
const named = (label) => By.css(`button[aria-label=${JSON.stringify(label)}]`);
const labelled = (text) => By.xpath(`//button[normalize-space()=${JSON.stringify(text)}]`);
const row = (title) => By.xpath(`//button[.//span[normalize-space()=${JSON.stringify(title)}]]`);
const menuItem = (text) => By.xpath(`//*[@role="menuitem"][normalize-space()=${JSON.stringify(text)}]`);
const EMAIL_FIELD = By.css('input[placeholder="Enter your email"]');

async function mailedCode(email) {
  let code;
  await poll(
    async () => (code = (await service.control('GET', `/outbox?to=${encodeURIComponent(email)}`)).messages.at(-1)?.code),
    HANG_GUARD_MS,
    'the sign-in code in the outbox',
  );
  return code;
}

test('signs in with the code, accepts the terms, reads a legal page and signs out, by keyboard alone', async () => {
  const email = `e2e-keys-${Date.now()}@example.test`;
  await service.control('POST', '/users', { name: 'Key Board', email, tandc: false });
  const { driver } = await launch();

  // Sign-in: the address field has the focus on arrival; Enter sends it.
  await driver.wait(until.elementLocated(EMAIL_FIELD), HANG_GUARD_MS);
  await expectFocus(driver, EMAIL_FIELD, 'the address field');
  assert.equal(await driver.getTitle(), 'Sign In – Zorpavello');
  await expectNoSeriousViolation(driver, 'the sign-in screen');
  await typeKeys(email);
  await press('Return');

  // The code: typed into the first box, the rest follow.
  const firstBox = By.css('input[aria-label="Digit 1"]');
  await driver.wait(until.elementLocated(firstBox), HANG_GUARD_MS);
  await expectFocus(driver, firstBox, 'the first code box');
  await expectNoSeriousViolation(driver, 'the code screen');
  await typeKeys(await mailedCode(email));

  // The terms: the checkbox first; the links are stops of their own; Tab stays in the dialog.
  const box = By.css('[role="dialog"] [role="checkbox"]');
  await driver.wait(until.elementLocated(box), HANG_GUARD_MS);
  await expectFocus(driver, box, 'the terms checkbox');
  await expectNoSeriousViolation(driver, 'the terms dialog');
  await press('Tab');
  await expectFocus(driver, labelled('Terms and Conditions'), 'the terms link');
  await press('Tab');
  await expectFocus(driver, labelled('Privacy Policy'), 'the privacy link');
  await press('Tab');
  await expectFocus(driver, box, 'the checkbox again, round the dialog');
  await press('space');
  await driver.wait(async () => (await driver.findElement(box).getAttribute('aria-checked')) === 'true', HANG_GUARD_MS, 'the box ticked');
  await press('shift+Tab');
  await expectFocus(driver, labelled('Accept & Continue'), 'Accept & Continue');
  await press('Return');
  await driver.wait(gone(driver, box), HANG_GUARD_MS, 'the terms dialog to close');
  await expectFocus(driver, heading('Home'), "Home's heading");
  assert.equal(await driver.getTitle(), 'Home – Zorpavello');
  await expectNoSeriousViolation(driver, 'Home');

  // The account menu: opened on its first entry; Escape closes it onto its button.
  const avatar = named('Account menu');
  await tabTo(driver, avatar, { what: 'the account menu button' });
  await press('Return');
  await expectFocus(driver, By.xpath(`//*[@role="menuitem"][contains(., ${JSON.stringify(email)})]`), 'the account entry');
  await expectNoSeriousViolation(driver, 'the account menu');
  await press('Down');
  await expectFocus(driver, menuItem('Language'), 'the Language entry');
  await press('Escape');
  await expectFocus(driver, avatar, 'the account menu button');
  await press('Up');
  await expectFocus(driver, menuItem('Logout'), 'the last entry');
  await press('Home', 'Down', 'Down');
  await expectFocus(driver, menuItem('Settings'), 'the Settings entry');
  await press('Return');

  // A legal page from Settings: its text scrolls with the page keys.
  await expectFocus(driver, heading('Settings'), "Settings' heading");
  await expectNoSeriousViolation(driver, 'Settings');
  await tabTo(driver, row('Privacy Policy'), { what: 'the Privacy Policy row' });
  await press('Return');
  await expectFocus(driver, heading('Privacy Policy'), 'the policy heading');
  assert.equal(await driver.getTitle(), 'Privacy Policy – Zorpavello');
  await expectNoSeriousViolation(driver, 'the privacy policy');
  const text = By.css('[role="region"][aria-label="Privacy Policy"]');
  await press('Tab');
  await expectFocus(driver, text, 'the policy text');
  const scrolled = () => driver.executeScript('return arguments[0].scrollTop', driver.findElement(text));
  await press('Next');
  await driver.wait(async () => (await scrolled()) > 0, HANG_GUARD_MS, 'Page Down to scroll the policy');
  await press('End');
  await driver.wait(
    async () => driver.executeScript('const e = arguments[0]; return e.scrollTop + e.clientHeight >= e.scrollHeight - 1', driver.findElement(text)),
    HANG_GUARD_MS,
    'End to reach the end of the policy',
  );
  await tabTo(driver, named('Back'), { back: true, what: 'the back button' });
  await press('Return');
  await expectFocus(driver, heading('Settings'), "Settings' heading, back again");

  // Log out: the question takes the focus on Cancel; its other button logs out.
  await tabTo(driver, row('Log Out'), { what: 'the Log Out row' });
  await press('Return');
  const question = By.css('[role="alertdialog"]');
  await driver.wait(until.elementLocated(question), HANG_GUARD_MS);
  await expectFocus(driver, By.css('[role="alertdialog"] button:first-of-type'), 'Cancel');
  await expectNoSeriousViolation(driver, 'the log-out question');
  await press('Escape');
  await expectFocus(driver, row('Log Out'), 'the Log Out row, after Escape');
  await press('Return');
  await driver.wait(until.elementLocated(question), HANG_GUARD_MS);
  await press('Tab');
  await expectFocus(driver, By.xpath('//*[@role="alertdialog"]//button[normalize-space()="Log Out"]'), 'the Log Out button');
  await press('Return');
  await driver.wait(until.elementLocated(EMAIL_FIELD), HANG_GUARD_MS);
  await expectFocus(driver, EMAIL_FIELD, 'the address field, signed out');
});

// A 1 x 1 picture, for the attachment viewer.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

test('records, pauses, stops and saves a take, then finds, plays and seeks it, by keyboard alone', async () => {
  const account = await createUser(service);
  const { driver } = await launch({ home: await signedInHome(service, account.email) });
  await driver.wait(until.elementLocated(heading('Home')), HANG_GUARD_MS);
  await expectFocus(driver, heading('Home'), "Home's heading");

  // A take: the screen's heading once it is under way; Pause and Resume are one control.
  await tabTo(driver, By.xpath('//main//button[normalize-space()="Start Recording"]'), { what: 'Start Recording' });
  await press('Return');
  await driver.wait(until.elementLocated(named('Pause')), HANG_GUARD_MS);
  await expectFocus(driver, heading('Recording'), "the recording screen's heading");
  assert.equal(await driver.getTitle(), 'Recording – Zorpavello');
  await driver.wait(async () => (await driver.findElement(TRANSCRIPT).getText()).includes('speech 1'), HANG_GUARD_MS, 'the first final words');
  await saveScreenshot(driver, 'keyboard-recording');
  await expectNoSeriousViolation(driver, 'the recording screen');
  await tabTo(driver, named('Pause'), { what: 'Pause' });
  await press('Return');
  await expectFocus(driver, named('Resume'), 'Resume, in place of Pause');
  await press('Return');
  await expectFocus(driver, named('Pause'), 'Pause again');

  // The discard question: Escape keeps the take and gives the focus back.
  await tabTo(driver, named('Discard'), { back: true, what: 'Discard' });
  await press('Return');
  await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-labelledby="discard-recording-title"]')), HANG_GUARD_MS);
  await expectFocus(driver, By.xpath('//*[@role="dialog"]//button[normalize-space()="Cancel"]'), "the question's Cancel");
  await expectNoSeriousViolation(driver, 'the discard question');
  await press('Escape');
  await expectFocus(driver, named('Discard'), 'Discard, after Escape');

  // Stop, and save under the given name.
  await press('Tab');
  await expectFocus(driver, named('Stop'), 'Stop');
  await press('Return');
  const nameField = By.id('save-recording-name');
  await driver.wait(until.elementLocated(nameField), HANG_GUARD_MS);
  await expectFocus(driver, nameField, 'the name field');
  await expectNoSeriousViolation(driver, 'the save dialog');
  await tabTo(driver, labelled('Save Recording'), { what: 'Save Recording' });
  await press('Return');
  await expectFocus(driver, heading('Home'), "Home's heading, after the save");

  let items = [];
  await poll(async () => (items = (await service.api(account.token, '/database/recordings?limit=10')).items).length > 0, HANG_GUARD_MS, 'the registration');
  const [recording] = items;
  const attachment = new FormData();
  attachment.append('timestamp_sec', '1');
  attachment.append('file', new Blob([PNG], { type: 'image/png' }), 'board.png');
  const added = await fetch(`${SERVICE}/api/database/recording/${recording.id}/attachments`, {
    method: 'POST',
    headers: { authorization: `Bearer ${account.token}` },
    body: attachment,
  });
  assert.ok(added.ok, `attaching a picture: ${added.status}`);

  // The history: the More menu with its arrows; the quick view it opens gives the focus back to it.
  await tabTo(driver, labelled('History'), { what: 'History' });
  await press('Return');
  await expectFocus(driver, heading('My Recordings'), 'the history heading');
  await driver.wait(until.elementLocated(named('More')), HANG_GUARD_MS);
  await expectNoSeriousViolation(driver, 'the history');
  await tabTo(driver, named('More'), { what: "the card's More button" });
  await press('Return');
  await expectFocus(driver, menuItem('Summary'), 'the first entry');
  await press('End');
  await expectFocus(driver, menuItem('Delete'), 'the last entry');
  await press('Escape');
  await expectFocus(driver, named('More'), 'More, after Escape');
  await press('Down', 'Down', 'Return');
  const quickView = By.css('[role="dialog"][aria-labelledby="quick-view-title"]');
  await driver.wait(until.elementLocated(quickView), HANG_GUARD_MS);
  await tabTo(driver, By.css('[role="tab"][aria-selected="true"]'), { what: 'the chosen tab' });
  await press('Left');
  await expectFocus(driver, By.xpath('//*[@role="tab"][@aria-selected="true"][normalize-space()="Summary"]'), 'the Summary tab');
  await expectNoSeriousViolation(driver, 'the quick view');
  await press('Escape');
  await expectFocus(driver, named('More'), 'More, after the quick view');

  // The details: play, pause and seek by keys.
  await tabTo(driver, By.css(`li button[title=${JSON.stringify(recording.file_name)}]`), { back: true, what: "the card's title" });
  await press('Return');
  await expectFocus(driver, heading('Recording Details'), 'the details heading');
  const play = named('Play');
  await driver.wait(until.elementIsEnabled(await driver.wait(until.elementLocated(play), HANG_GUARD_MS)), HANG_GUARD_MS, 'the audio to be in');
  await expectNoSeriousViolation(driver, 'the details');
  await tabTo(driver, play, { what: 'Play' });
  await press('Return');
  await expectFocus(driver, named('Pause'), 'Pause, while playing');
  const position = () => driver.findElement(By.css('[data-testid="position"]')).getText();
  await driver.wait(async () => (await position()) !== '0:00', HANG_GUARD_MS, 'the position to move while playing');
  await press('Return');
  await expectFocus(driver, play, 'Play, once paused');
  const seek = By.css('input[aria-label="Seek"]');
  await tabTo(driver, seek, { back: true, what: 'the seek slider' });
  await press('Home');
  await driver.wait(async () => (await position()) === '0:00', HANG_GUARD_MS, 'Home to seek to the start');
  await press('Right');
  await driver.wait(async () => (await position()) === '0:05', HANG_GUARD_MS, 'an arrow to seek 5 s on');
  assert.match(await driver.findElement(seek).getAttribute('aria-valuetext'), /^0:05 of 0:\d\d$/);

  // The attachment viewer: a dialog with its Close, and the focus back on the picture.
  const tile = named('View board.png');
  await driver.wait(until.elementLocated(tile), HANG_GUARD_MS);
  await tabTo(driver, tile, { what: 'the picture' });
  await press('Return');
  const close = By.css('[role="dialog"][aria-labelledby="attachment-viewer-title"] button[aria-label="Close"]');
  await driver.wait(until.elementLocated(close), HANG_GUARD_MS);
  await expectFocus(driver, close, "the viewer's Close");
  await expectNoSeriousViolation(driver, 'the attachment viewer');
  await press('Tab');
  await expectFocus(driver, close, "the viewer's Close, Tab kept in");
  await press('Escape');
  await expectFocus(driver, tile, 'the picture, after Escape');
  await press('Return');
  await driver.wait(until.elementLocated(close), HANG_GUARD_MS);
  await press('Return');
  await driver.wait(gone(driver, close), HANG_GUARD_MS, 'the viewer to close');
  await expectFocus(driver, tile, 'the picture, after Close');
});
