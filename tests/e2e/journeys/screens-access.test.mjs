// Every screen and dialog of the program, walked by a new user through sign-in, by one user with
// recordings from Home to a parked take, and by an organisation's administrator, with axe-core's
// rules run on each as it stands: none may have a serious or critical fault, colour contrast
// aside (the palette is the design's). The faults of all screens are gathered and told together, each with its rule,
// its elements and the screen, so one run shows what is left.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { seriousViolations } from '../harness/access.mjs';
import { pickFile, toneWav } from '../harness/importing.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { inPage, switchToWindow } from '../harness/program.mjs';
import { SAVE_DIALOG, startRecording, stopRecording, TRANSCRIPT } from '../harness/recording.mjs';
import { poll, signedInHome } from '../harness/service.mjs';
import { gone, HANG_GUARD_MS } from '../harness/guard.mjs';

const DEMO = 'demo@zorpavello.test';
const DEMO_ADMIN = 'admin@zorpavello.test';

const { service, launch } = await journeyFile('screens-access', {
  endScreenshots: true,
  afterEachTest: (s) => s.control('DELETE', '/faults'),
});

const button = (text) => By.xpath(`//button[normalize-space()=${JSON.stringify(text)}]`);
const named = (label) => By.css(`button[aria-label=${JSON.stringify(label)}]`);
const heading = (name) => By.xpath(`//h1[normalize-space()=${JSON.stringify(name)}]`);
const dialog = (titleId) => By.css(`[role="dialog"][aria-labelledby="${titleId}"], [role="alertdialog"][aria-labelledby="${titleId}"]`);
const anyDialog = By.css('[role="dialog"], [role="alertdialog"]');

// The faults found so far, by screen.
function auditor(driver) {
  const found = [];
  return {
    async check(screen) {
      for (const v of await seriousViolations(driver)) found.push(`${screen}: ${v.id} (${v.help}) at ${v.nodes.join(', ')}`);
    },
    done() {
      assert.deepEqual(found, [], `serious accessibility faults:\n${found.join('\n')}`);
    },
  };
}

// A route by its hash, once its heading has the focus, as it has after every route change.
async function visit(driver, route, title) {
  await driver.executeScript(`window.location.hash = '#${route}'`);
  await driver.wait(until.elementLocated(heading(title)), HANG_GUARD_MS, `the ${title} screen`);
  await driver.wait(
    () => driver.executeScript('return document.activeElement?.tagName === "H1"'),
    HANG_GUARD_MS,
    `the focus on the ${title} heading`,
  );
}

// Escape, which every dialog here with a way out takes.
async function closeDialog(driver) {
  const count = (await driver.findElements(anyDialog)).length;
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await driver.wait(async () => (await driver.findElements(anyDialog)).length < count, HANG_GUARD_MS, 'the dialog to close on Escape');
}

// The floating bar shown, `act` done in it once `locator` is there, and the main window back.
async function onFloatingBar(driver, locator, act) {
  const shown = await inPage(driver, `async (call) => call('window.show', { label: 'floater' })`);
  assert.equal(shown.error, undefined, shown.error);
  await switchToWindow(driver, 'floater');
  await driver.wait(until.elementLocated(locator), HANG_GUARD_MS);
  await act();
  await switchToWindow(driver, 'main');
  const hidden = await inPage(driver, `async (call) => call('window.hide', { label: 'floater' })`);
  assert.equal(hidden.error, undefined, hidden.error);
}

async function wavsUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile() && e.name.endsWith('.wav')).map((e) => path.join(e.parentPath ?? e.path, e.name));
}

test('the signed-out screens: sign-in, registration, the code and the terms, with their errors', async () => {
  const email = `e2e-terms-${Date.now()}@example.test`;
  await service.control('POST', '/users', { name: 'Terms Reader', email, tandc: false });
  await service.control('DELETE', '/outbox');
  const { driver } = await launch();
  const audit = auditor(driver);
  const field = By.css('input[placeholder="Enter your email"]');
  await driver.wait(until.elementLocated(field), HANG_GUARD_MS);
  await audit.check('sign-in');
  await driver.executeScript(`window.location.hash = '#/register'`);
  await driver.wait(until.elementLocated(heading('Create Account')), HANG_GUARD_MS);
  await audit.check('registration');
  await driver.executeScript(`window.location.hash = '#/login'`);
  await driver.wait(until.elementLocated(field), HANG_GUARD_MS);
  const wrongAddress = 'not an address';
  await driver.findElement(field).sendKeys(wrongAddress);
  await driver.findElement(button('Sign In')).click();
  await driver.wait(until.elementLocated(By.css('input[aria-invalid="true"]')), HANG_GUARD_MS, 'the address refused');
  await audit.check('sign-in, the address refused');
  await driver.findElement(field).sendKeys(...Array(wrongAddress.length).fill(Key.BACK_SPACE), email);
  await driver.findElement(button('Sign In')).click();
  const firstBox = By.css('input[aria-label="Digit 1"]');
  await driver.wait(until.elementLocated(firstBox), HANG_GUARD_MS);
  await audit.check('the code screen');
  let code;
  await poll(
    async () => (code = (await service.control('GET', `/outbox?to=${encodeURIComponent(email)}`)).messages.at(-1)?.code),
    HANG_GUARD_MS,
    'the sign-in code in the outbox',
  );
  const wrong = code.split('').map((d) => String((Number(d) + 1) % 10)).join('');
  await driver.findElement(firstBox).sendKeys(wrong);
  await driver.wait(until.elementLocated(By.id('otp-error')), HANG_GUARD_MS, 'the wrong code refused');
  await audit.check('the code screen, the code refused');
  await driver.findElement(firstBox).sendKeys(code);
  await driver.wait(until.elementLocated(By.css('[role="dialog"] [role="checkbox"]')), HANG_GUARD_MS, 'the terms');
  await audit.check('the terms dialog');
  audit.done();
});

test('every screen and dialog of a signed-in user, from Home to the shared recording', async () => {
  await service.control('POST', '/seed');
  const { token } = await service.control('POST', '/sessions', { email: DEMO });
  const { items: recordings } = await service.call(token, 'GET', '/database/recordings?page=1&limit=10');
  const planning = recordings.find((r) => r.file_name === 'Weekly planning');
  const shareToken = (await service.call(token, 'POST', '/sharing/generate', { recording_id: planning.id })).token;
  const home = await signedInHome(service, DEMO);
  const { driver } = await launch({ home });
  const audit = auditor(driver);

  await driver.wait(until.elementLocated(heading('Home')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="2 pending"]')), HANG_GUARD_MS, 'the pending action items');
  await audit.check('Home');
  await driver.findElement(named('Language support')).click();
  await driver.wait(until.elementLocated(By.css('button[aria-label="Language support"][aria-expanded="true"]')), HANG_GUARD_MS);
  await audit.check('Home, with the language note');
  await driver.findElement(named('Language support')).click();
  await driver.findElement(By.css('button[aria-label^="Language: "]')).click();
  await driver.wait(until.elementLocated(anyDialog), HANG_GUARD_MS, 'the language picker');
  await audit.check('the language picker');
  await closeDialog(driver);
  await driver.findElement(named('Account menu')).click();
  await driver.wait(until.elementLocated(By.css('[role="menu"]')), HANG_GUARD_MS, 'the account menu');
  await audit.check('the account menu');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await driver.wait(gone(driver, By.css('[role="menu"]')), HANG_GUARD_MS, 'the account menu to close');

  // The import: the Upload Recording dialog over a picked file.
  const folder = await mkdtemp(path.join(os.tmpdir(), 'zv-e2e-access-'));
  const wav = path.join(folder, 'standup.wav');
  await writeFile(wav, toneWav(3));
  await pickFile(driver, wav);
  await audit.check('the Upload Recording dialog');
  await closeDialog(driver);
  const notes = path.join(folder, 'notes.txt');
  await writeFile(notes, 'not audio');
  await pickFile(driver, notes);
  await driver.wait(until.elementLocated(By.css('[role="dialog"] [role="alert"]')), HANG_GUARD_MS, 'the file refused');
  await audit.check('the Upload Recording dialog, a file refused');
  await closeDialog(driver);

  // The pages of information and the account.
  for (const [route, title] of [
    ['/account', 'Account'],
    ['/about', 'About Zorpavello'],
    ['/faqs', 'FAQs'],
    ['/terms-of-service', 'Terms of Service'],
    ['/privacy-policy', 'Privacy Policy'],
    ['/settings', 'Settings'],
  ]) {
    await visit(driver, route, title);
    await audit.check(title);
  }
  await driver.findElement(button('Storage Location')).click();
  await driver.wait(until.elementLocated(By.css('[role="group"][aria-label="Storage options"]')), HANG_GUARD_MS);
  await audit.check('Settings, with the storage options');

  // The contact form: its list of kinds open, a message refused, then sent.
  await visit(driver, '/contact-us', 'Contact Us');
  await audit.check('Contact Us');
  await driver.findElement(By.css('button[aria-expanded][aria-labelledby~="feedback-type-label"]')).click();
  await driver.wait(until.elementLocated(By.css('[role="listbox"][aria-label="Type of feedback"]')), HANG_GUARD_MS);
  await audit.check('Contact Us, with its kinds listed');
  await driver.findElement(By.css('[role="option"][aria-selected="true"]')).click();
  await driver.findElement(By.css('form button[type="submit"]')).click();
  await driver.wait(until.elementLocated(By.css('form [role="alert"]')), HANG_GUARD_MS, 'the empty message refused');
  await audit.check('Contact Us, with an error');
  await driver.findElement(By.css('textarea[placeholder="Write your feedback"]')).sendKeys('The bar is handy.');
  await driver.findElement(By.css('form button[type="submit"]')).click();
  await driver.wait(until.elementLocated(anyDialog), HANG_GUARD_MS, 'the message sent');
  await audit.check('Contact Us, sent');
  await closeDialog(driver);

  // The history: with records, searched, searched to nothing, and a card's questions.
  await visit(driver, '/history', 'My Recordings');
  await driver.wait(until.elementLocated(named('More')), HANG_GUARD_MS);
  await audit.check('the history');
  const search = await driver.findElement(By.css('input[placeholder="Search recordings or tags"]'));
  await search.sendKeys('planning');
  await driver.wait(async () => (await driver.findElements(named('More'))).length === 1, HANG_GUARD_MS, 'the search to narrow the list');
  await audit.check('the history, searched');
  await search.sendKeys(' nothing like it');
  await driver.wait(async () => (await driver.findElements(named('More'))).length === 0, HANG_GUARD_MS, 'the search to find nothing');
  await audit.check('the history, searched to nothing');
  await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  const card = By.xpath('//li[.//button[@title="Weekly planning"]]');
  await driver.wait(until.elementLocated(card), HANG_GUARD_MS);
  await driver.findElement(card).findElement(named('More')).click();
  await driver.wait(until.elementLocated(By.css('[role="menu"]')), HANG_GUARD_MS);
  await audit.check("a card's More menu");
  await driver.findElement(By.xpath('//*[@role="menuitem"][normalize-space()="Delete"]')).click();
  await driver.wait(until.elementLocated(anyDialog), HANG_GUARD_MS);
  await audit.check('the delete question');
  await closeDialog(driver);
  const client = recordings.find((r) => r.file_name === 'Client call');
  await service.control('POST', '/faults', { method: 'DELETE', path: `/database/recording/${client.id}`, status: 500, text: 'no' });
  await driver.findElement(By.xpath('//li[.//button[@title="Client call"]]')).findElement(named('More')).click();
  await driver.findElement(By.xpath('//*[@role="menuitem"][normalize-space()="Delete"]')).click();
  await driver.wait(until.elementLocated(anyDialog), HANG_GUARD_MS).findElement(button('Delete')).click();
  await driver.wait(until.elementLocated(By.css('main [role="alert"]')), HANG_GUARD_MS, 'the delete refused');
  await audit.check('the history, a delete refused');
  await service.control('DELETE', '/faults');
  await driver.findElement(card).findElement(named('More')).click();
  await driver.findElement(By.xpath('//*[@role="menuitem"][normalize-space()="Summary"]')).click();
  await driver.wait(until.elementLocated(dialog('quick-view-title')), HANG_GUARD_MS);
  await audit.check('the quick view, summary');
  for (const tab of await driver.findElements(By.css('[role="dialog"] [role="tab"]'))) {
    const name = await tab.getText();
    await tab.click();
    await audit.check(`the quick view, ${name}`);
  }
  await driver.findElement(By.css('[role="dialog"] button[aria-label="Close"]')).click();
  await driver.wait(gone(driver, anyDialog), HANG_GUARD_MS);
  // A recording not shared yet, so the dialog first offers to create its link.
  await driver.findElement(By.xpath('//li[.//button[@title="Client call"]]')).findElement(named('Share')).click();
  await driver.wait(until.elementLocated(button('Create Share Link')), HANG_GUARD_MS);
  await audit.check('the share dialog');
  await driver.findElement(By.css('[role="switch"][aria-label="Public link"]')).click();
  await driver.wait(until.elementLocated(By.css('input[aria-label="Email address"]')), HANG_GUARD_MS);
  await audit.check('the share dialog, restricted');
  await driver.findElement(By.css('[role="switch"][aria-label="Public link"]')).click();
  await driver.findElement(button('Create Share Link')).click();
  await driver.wait(until.elementLocated(By.css('input[aria-label="Share link"]')), HANG_GUARD_MS);
  await audit.check('the share dialog with its link');
  await closeDialog(driver);

  // The details of a cloud recording: its cards, the transcript and the assistant.
  await visit(driver, `/recordings/${planning.id}`, 'Recording Details');
  await driver.wait(until.elementIsEnabled(await driver.wait(until.elementLocated(named('Play')), HANG_GUARD_MS)), HANG_GUARD_MS, 'the audio');
  await driver.wait(until.elementLocated(By.xpath('//*[contains(., "Welcome everyone")]')), HANG_GUARD_MS, 'the transcript');
  await audit.check('the details, with summary, action items and transcript');
  await driver.findElement(By.xpath('//button[contains(normalize-space(), "View Full Transcript")]')).click();
  await driver.wait(until.elementLocated(dialog('transcript-full-view')), HANG_GUARD_MS);
  await audit.check('the full transcript');
  await closeDialog(driver);
  const opener = By.xpath('//button[.//span[normalize-space()="Ask questions about this recording"]]');
  await driver.executeScript('arguments[0].scrollIntoView()', await driver.findElement(opener));
  await driver.findElement(opener).click();
  await driver.wait(until.elementLocated(By.css('textarea[aria-label="Ask a question…"]')), HANG_GUARD_MS);
  await audit.check('the assistant panel');
  await driver.findElement(named('Rename')).click();
  await driver.wait(until.elementLocated(By.css('input[aria-label="Recording name"]')), HANG_GUARD_MS);
  await audit.check('the details, renaming');
  await driver.findElement(named('Cancel rename')).click();
  await driver.findElement(named('Delete audio file')).click();
  await driver.wait(until.elementLocated(anyDialog), HANG_GUARD_MS);
  await audit.check('the delete-audio question');
  await closeDialog(driver);

  // A cloud recording whose audio was deleted.
  const kickoff = recordings.find((r) => r.file_name === 'Project kickoff');
  await service.call(token, 'DELETE', `/database/recording/${kickoff.id}/audio`);
  await visit(driver, `/recordings/${kickoff.id}`, 'Recording Details');
  await driver.wait(until.elementLocated(By.xpath('//*[contains(text(), "permanently deleted")]')), HANG_GUARD_MS, 'the deleted audio said');
  await audit.check('the details, audio deleted');

  // The shared recording, opened by its link.
  await visit(driver, `/shared/${shareToken}`, 'Shared Recording');
  await driver.wait(until.elementLocated(By.xpath('//*[contains(., "Welcome everyone")]')), HANG_GUARD_MS, 'the shared transcript');
  await audit.check('the shared recording');

  // Action Items, with each of its filter dialogs.
  await visit(driver, '/action-items', 'Action Items');
  await driver.wait(until.elementLocated(By.xpath('//button[starts-with(@aria-label, "Pending ")]')), HANG_GUARD_MS, 'the counts');
  await audit.check('Action Items');
  for (const other of await driver.findElements(By.css('button[aria-pressed="false"][aria-label$=" action items"]'))) {
    const name = await other.getAttribute('aria-label');
    await other.click();
    await driver.wait(async () => (await other.getAttribute('aria-pressed')) === 'true', HANG_GUARD_MS);
    await audit.check(`Action Items, ${name}`);
  }
  await driver.findElement(By.css('button[aria-pressed="false"][aria-label^="Pending"]')).click();
  await driver.findElement(named('Filter Pending action items by due date')).click();
  await driver.wait(until.elementLocated(anyDialog), HANG_GUARD_MS);
  await audit.check('the due-date filter');
  await driver.findElement(button('Custom')).click();
  await audit.check('the due-date filter, custom range');
  await closeDialog(driver);

  // A take: recording, paused, the floating bar, the review and its storage questions.
  await visit(driver, '/', 'Home');
  await onFloatingBar(driver, named('Start Recording'), () => audit.check('the floating bar, idle'));
  await startRecording(driver);
  await driver.wait(async () => (await driver.findElement(TRANSCRIPT).getText()).includes('speech 1'), HANG_GUARD_MS, 'the first final words');
  await audit.check('the recording screen');
  await driver.findElement(named('Pause')).click();
  await driver.wait(until.elementLocated(named('Resume')), HANG_GUARD_MS);
  await audit.check('the recording screen, paused');
  await driver.findElement(named('Discard')).click();
  await driver.wait(until.elementLocated(dialog('discard-recording-title')), HANG_GUARD_MS);
  await audit.check('the discard question');
  await closeDialog(driver);
  await onFloatingBar(driver, button('Resume'), () => audit.check('the floating bar, paused'));
  await driver.findElement(named('Resume')).click();
  await stopRecording(driver);
  await audit.check('the Save Recording dialog');
  await driver.findElement(SAVE_DIALOG).findElement(By.xpath('.//button[@aria-pressed][normalize-space()="Drive"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//*[@role="alertdialog"]')), HANG_GUARD_MS, 'the storage question');
  await audit.check('the storage question of the save dialog');
  await closeDialog(driver);

  // Saved while the service is away: parked, and Home says it waits.
  await service.stop();
  await driver.findElement(button('Save Recording')).click();
  await driver.wait(until.elementLocated(heading('Home')), HANG_GUARD_MS);
  await driver.wait(until.elementLocated(By.xpath('//*[contains(normalize-space(), "waiting to sync")]')), HANG_GUARD_MS, 'the parked take on Home');
  await audit.check('Home, with a parked recording');
  await visit(driver, '/history', 'My Recordings');
  const parked = By.xpath('//li//button[@title][not(@title="Weekly planning" or @title="Client call" or @title="Project kickoff")]');
  await driver.wait(until.elementLocated(parked), HANG_GUARD_MS, 'the parked take in the history');
  await audit.check('the history, with the service away');
  await driver.findElement(parked).click();
  await driver.wait(until.elementLocated(heading('Recording Details')), HANG_GUARD_MS);
  await driver.wait(until.elementIsEnabled(await driver.wait(until.elementLocated(named('Play')), HANG_GUARD_MS)), HANG_GUARD_MS, 'the local audio');
  await audit.check('the details of a local recording');
  // Its audio gone from the disk.
  for (const wav of await wavsUnder(home)) await rm(wav);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//*[contains(text(), "could not be found on this device")]')), HANG_GUARD_MS, 'the missing audio said');
  await audit.check('the details, audio missing');
  await service.start();
  audit.done();
});

test("an organisation's administrator: a member's action items and an empty history", async () => {
  await service.control('POST', '/seed');
  const { driver } = await launch({ home: await signedInHome(service, DEMO_ADMIN) });
  const audit = auditor(driver);
  await driver.wait(until.elementLocated(heading('Home')), HANG_GUARD_MS);
  await visit(driver, '/history', 'My Recordings');
  await driver.wait(until.elementLocated(By.xpath('//p[normalize-space()="No recordings yet"]')), HANG_GUARD_MS, 'the empty history');
  await audit.check('the history, empty');
  await visit(driver, '/action-items', 'Action Items');
  const picker = By.css('button[aria-label^="Select user, currently "]');
  await driver.wait(until.elementLocated(picker), HANG_GUARD_MS);
  await driver.findElement(picker).click();
  await driver.wait(until.elementLocated(By.css('[role="menu"][aria-label="Members"]')), HANG_GUARD_MS);
  await audit.check('the member picker');
  await driver.findElement(By.css('[role="menu"][aria-label="Members"] [role="menuitem"]:last-child')).click();
  await driver.wait(gone(driver, By.css('[role="menu"]')), HANG_GUARD_MS);
  await audit.check("a member's Action Items");
  audit.done();
});
