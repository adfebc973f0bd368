// The program by keyboard alone: every key below is a real key event sent through the X server
// into the window (xdotool under the journey's Xvfb), never a driver's click or typing; the driver
// only reads where the focus is. Each road ends with the focus where a user expects it, and
// axe-core's rules find no serious fault, colour contrast aside, on the screens it passes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { alertDialog, expectFocus, expectNoSeriousViolation, press, tabTo, typeKeys } from '../harness/access.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { saveScreenshot } from '../harness/program.mjs';
import { TRANSCRIPT } from '../harness/recording.mjs';
import { SERVICE, createUser, poll, signedInHome } from '../harness/service.mjs';

// The stand-in's demo accounts: a personal user with three recordings, and an organisation's
// administrator whose member has action items.
const DEMO = 'demo@zorpavello.test';
const DEMO_ADMIN = 'admin@zorpavello.test';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

const { service, launch } = await journeyFile('keyboard', {
  endScreenshots: true,
  afterEachTest: (s) => s.control('DELETE', '/faults'),
});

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

  // A drive whose connect cannot start: "Connection Failed", and the keyboard back on the option.
  await service.control('POST', '/faults', { method: 'GET', path: '/auth/google/authorize', status: 500, text: 'no' });
  const driveOption = By.xpath('//*[@role="dialog"]//button[@aria-pressed][normalize-space()="Drive"]');
  await tabTo(driver, driveOption, { what: 'the Drive option' });
  await press('Return');
  await driver.wait(until.elementLocated(alertDialog('Storage Not Connected')), HANG_GUARD_MS);
  await tabTo(driver, By.xpath('//*[@role="alertdialog"]//button[normalize-space()="Connect Now"]'), { what: 'Connect Now' });
  await press('Return');
  await driver.wait(until.elementLocated(alertDialog('Connection Failed')), HANG_GUARD_MS, '"Connection Failed"');
  await press('Return');
  await driver.wait(gone(driver, alertDialog('Connection Failed')), HANG_GUARD_MS);
  await expectFocus(driver, driveOption, 'the Drive option, after "Connection Failed"');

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

const goTo = (driver, route) => driver.executeScript(`window.location.hash = '#${route}'`);
const alertText = (driver, within) =>
  driver.executeScript(`return [...document.querySelectorAll(${JSON.stringify(`${within} [role="alert"]`)})].map((e) => e.textContent.trim())`);

test('shares a link, asks the assistant, filters action items and meets a drive that cannot connect, by keyboard alone', async () => {
  await service.control('POST', '/seed');
  const { driver } = await launch({ home: await signedInHome(service, DEMO) });
  await driver.wait(until.elementLocated(heading('Home')), HANG_GUARD_MS);

  // Create Share Link: the keyboard goes on to the link, which is said; Escape closes at once.
  await goTo(driver, '/history');
  await expectFocus(driver, heading('My Recordings'), 'the history heading');
  const share = By.xpath('//li[.//button[@title="Weekly planning"]]//button[@aria-label="Share"]');
  await driver.wait(until.elementLocated(share), HANG_GUARD_MS);
  await tabTo(driver, share, { what: "the card's Share button" });
  await press('Return');
  const create = labelled('Create Share Link');
  await driver.wait(until.elementLocated(create), HANG_GUARD_MS);
  await tabTo(driver, create, { what: 'Create Share Link' });
  await press('Return');
  await expectFocus(driver, By.css('input[aria-label="Share link"]'), 'the new link');
  const status = By.xpath('//*[@role="dialog"]//*[@role="status"][normalize-space()="Link created"]');
  await driver.wait(until.elementLocated(status), HANG_GUARD_MS, '"Link created" said');
  await expectNoSeriousViolation(driver, 'the share dialog with its link');
  await press('Escape');
  await driver.wait(gone(driver, By.css('[role="dialog"][aria-labelledby="share-dialog-title"]')), HANG_GUARD_MS, 'the share dialog to close');
  await expectFocus(driver, share, 'Share, after Escape');

  // The assistant: its question field on opening, its opener on closing, a failure said in words.
  await service.control('POST', '/faults', { method: 'POST', path: '/agent/chat', status: 500, text: 'upstream broke' });
  await tabTo(driver, By.css('li button[title="Weekly planning"]'), { back: true, what: "the card's title" });
  await press('Return');
  await expectFocus(driver, heading('Recording Details'), 'the details heading');
  const opener = By.xpath('//button[.//span[normalize-space()="Ask questions about this recording"]]');
  await driver.wait(until.elementLocated(opener), HANG_GUARD_MS);
  await tabTo(driver, opener, { most: 80, what: 'the assistant opener' });
  await press('Return');
  const question = By.css('textarea[aria-label="Ask a question…"]');
  await expectFocus(driver, question, 'the question field');
  await typeKeys('What was decided?');
  await press('Return');
  await driver.wait(
    async () => (await alertText(driver, '#section-ask-tavik')).includes('Could not get an answer.'),
    HANG_GUARD_MS,
    'the failed answer as an alert in words',
  );
  await expectNoSeriousViolation(driver, 'the assistant');
  await tabTo(driver, By.css('#section-ask-tavik button[aria-label="Close"]'), { back: true, what: "the assistant's Close" });
  await press('Return');
  await expectFocus(driver, opener, 'the assistant opener, after closing');

  // Action Items: a typed custom range, refused out of bounds with its error on the field, then
  // applied; clearing its chip keeps the keyboard on the filter button.
  await goTo(driver, '/action-items');
  await expectFocus(driver, heading('Action Items'), 'the Action Items heading');
  await driver.wait(until.elementLocated(By.xpath('//button[starts-with(@aria-label, "Pending ")][contains(@aria-label, " action items")][.//span]')), HANG_GUARD_MS, 'the counts');
  await expectNoSeriousViolation(driver, 'Action Items');
  const filter = named('Filter Pending action items by due date');
  await tabTo(driver, filter, { what: 'the filter button' });
  await press('Return');
  await tabTo(driver, labelled('Custom'), { what: 'Custom' });
  await press('Return');
  const start = By.id('due-date-start');
  await tabTo(driver, start, { what: 'the start date' });
  await typeKeys('2001-01-01');
  await tabTo(driver, labelled('Apply Filter'), { what: 'Apply Filter' });
  await press('Return');
  await expectFocus(driver, start, 'the start date, refused');
  assert.equal(await driver.findElement(start).getAttribute('value'), '2001-01-01', 'the date stays as typed');
  assert.equal(await driver.findElement(start).getAttribute('aria-invalid'), 'true');
  const describedBy = await driver.findElement(start).getAttribute('aria-describedby');
  assert.match(await driver.findElement(By.id(describedBy)).getText(), /^Enter a date on or after /);
  await expectNoSeriousViolation(driver, 'the due-date filter with an error');
  await press('ctrl+a', 'BackSpace');
  const inAWeek = new Date(Date.now() + 7 * 86_400_000);
  const typed = `${inAWeek.getFullYear()}-${String(inAWeek.getMonth() + 1).padStart(2, '0')}-${String(inAWeek.getDate()).padStart(2, '0')}`;
  await typeKeys(typed);
  await tabTo(driver, labelled('Apply Filter'), { what: 'Apply Filter' });
  await press('Return');
  const chip = By.css('button[aria-label^="Clear filter From "]');
  await driver.wait(until.elementLocated(chip), HANG_GUARD_MS, 'the filter chip');
  await tabTo(driver, chip, { what: 'the filter chip' });
  await press('Return');
  await driver.wait(gone(driver, chip), HANG_GUARD_MS, 'the chip to go');
  await expectFocus(driver, filter, 'the filter button, after the chip');

  // Settings: a drive whose connect cannot start says so, as the save dialog does.
  await service.control('POST', '/faults', { method: 'GET', path: '/auth/google/authorize', status: 500, text: 'no' });
  await goTo(driver, '/settings');
  await expectFocus(driver, heading('Settings'), "Settings' heading");
  await tabTo(driver, By.xpath('//button[normalize-space()="Storage Location"]'), { what: 'Storage Location' });
  await press('Return');
  const googleRow = By.xpath('//*[@role="group"][@aria-label="Storage options"]//button[contains(., "Google Drive")]');
  await driver.wait(until.elementLocated(googleRow), HANG_GUARD_MS);
  await tabTo(driver, googleRow, { what: 'the Google Drive row' });
  await press('Return');
  await driver.wait(until.elementLocated(alertDialog('Connection Failed')), HANG_GUARD_MS, '"Connection Failed"');
  await expectNoSeriousViolation(driver, 'Connection Failed in Settings');
  await press('Return');
  await driver.wait(gone(driver, alertDialog('Connection Failed')), HANG_GUARD_MS);
  await expectFocus(driver, googleRow, 'the Google Drive row, after the notice');
});

test("picks a member's action items by keyboard alone", async () => {
  await service.control('POST', '/seed');
  const { driver } = await launch({ home: await signedInHome(service, DEMO_ADMIN) });
  await driver.wait(until.elementLocated(heading('Home')), HANG_GUARD_MS);
  await goTo(driver, '/action-items');
  await expectFocus(driver, heading('Action Items'), 'the Action Items heading');
  const picker = By.css('button[aria-label^="Select user, currently "]');
  await driver.wait(until.elementLocated(picker), HANG_GUARD_MS);
  await tabTo(driver, picker, { what: 'the member picker' });
  const chosen = await driver.findElement(picker).getAttribute('aria-label');
  await press('Down');
  await expectFocus(driver, By.css('[role="menu"][aria-label="Members"] [role="menuitem"]:first-child'), 'the first member');
  await expectNoSeriousViolation(driver, 'the member picker');
  await press('Up');
  await expectFocus(driver, By.css('[role="menu"][aria-label="Members"] [role="menuitem"]:last-child'), 'the last member, round the menu');
  await press('Escape');
  await driver.wait(gone(driver, By.css('[role="menu"]')), HANG_GUARD_MS, 'the menu to close');
  await expectFocus(driver, picker, 'the picker, after Escape');
  await press('Down', 'Return');
  await driver.wait(gone(driver, By.css('[role="menu"]')), HANG_GUARD_MS, 'the menu to close on a choice');
  await expectFocus(driver, picker, 'the picker, after a choice');
  assert.equal(await driver.findElement(picker).getAttribute('aria-label'), chosen, 'the first member is still the one shown');
  await expectNoSeriousViolation(driver, "a member's Action Items");
});
