// A keyring still locked when the program starts, as after an automatic login: the window is
// drawn while the keyring's unlock prompt waits, one prompt serves both windows, and a cancelled
// prompt costs this run's session only, never the one the keyring keeps for the next start.
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { inPage, KEYRING_PASSWORD, startProgram, switchToWindow } from '../harness/program.mjs';
import { createUser, settingsFile, signedInHome, signIn, startService } from '../harness/service.mjs';
import { cancelPrompt, promptWindows, unlockAtPrompt, waitForPrompt } from '../harness/keyringPrompt.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const HOME_SCREEN = 'button[aria-label="Start Recording"]';
const SIGN_IN_FIELD = 'input[placeholder="Enter your email"]';
const WAITING = '//*[@role="status" and normalize-space()="Waiting for the keyring…"]';

let service;
let account;
let home;
let token; // the session's token, as the service gave it
let sealedAtSignIn; // the settings file's session as the first start sealed it

const stored = async () => JSON.parse(await readFile(settingsFile(home), 'utf8'));

before(async () => {
  service = await startService();
  account = await createUser(service);
  home = await signedInHome(service, account.email);
  ({ token } = await stored());
  // A first start with the keyring unlocked seals the session with the keyring's key.
  const first = await startProgram({ home });
  try {
    await first.driver.wait(until.elementLocated(By.css(HOME_SCREEN)), HANG_GUARD_MS);
    await first.driver.wait(async () => typeof (await stored()).token?.sealed === 'string', HANG_GUARD_MS, 'the sealed token');
    sealedAtSignIn = await stored();
  } finally {
    await first.stop({ keepHome: true });
  }
});
after(async () => {
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await service?.close();
});

// A start whose keyring is locked: the window shows that it waits while the one prompt is up.
async function startLocked() {
  const program = await startProgram({ home, lockedKeyring: true });
  const prompt = await waitForPrompt();
  await program.driver.wait(until.elementLocated(By.xpath(WAITING)), HANG_GUARD_MS, 'the window drawn behind the prompt');
  return { program, prompt };
}

test('unlocked at the prompt: the session comes back, with one prompt for both windows', async () => {
  const { program, prompt } = await startLocked();
  try {
    const { driver } = program;
    await unlockAtPrompt(prompt, KEYRING_PASSWORD);
    await driver.wait(until.elementLocated(By.css(HOME_SCREEN)), HANG_GUARD_MS, 'Home with the restored session');
    // The floating bar's page read the session too, from the same unlock.
    await switchToWindow(driver, 'floater');
    const opened = await inPage(driver, `(call) => call('secure_storage.open', ${JSON.stringify(sealedAtSignIn.token)})`);
    assert.equal(opened.ok, token);
    assert.deepEqual(await promptWindows(), []);
    assert.deepEqual(await stored(), sealedAtSignIn);
  } finally {
    await program.stop({ keepHome: true });
  }
});

test('cancelled at the prompt: asked to sign in, and the next unlocked start restores the old session', async () => {
  const { program, prompt } = await startLocked();
  try {
    const { driver } = program;
    await cancelPrompt(prompt);
    await driver.wait(until.elementLocated(By.css(SIGN_IN_FIELD)), HANG_GUARD_MS, 'the sign-in card after the cancel');
    // Neither window brings the prompt back: a call from the floating bar is answered at once.
    await switchToWindow(driver, 'floater');
    const again = await inPage(driver, `(call) => call('secure_storage.open', ${JSON.stringify(sealedAtSignIn.token)})`);
    assert.equal(again.error, 'dismissed');
    assert.deepEqual(await promptWindows(), []);

    // This run's sign-in lives in memory; the file keeps what the keyring's key sealed.
    await switchToWindow(driver, 'main');
    await signIn(driver, service, account.email);
    assert.deepEqual(await stored(), sealedAtSignIn);
  } finally {
    await program.stop({ keepHome: true });
  }

  const next = await startProgram({ home });
  try {
    await next.driver.wait(until.elementLocated(By.css(`${HOME_SCREEN}, ${SIGN_IN_FIELD}`)), HANG_GUARD_MS);
    assert.equal((await next.driver.findElements(By.css(SIGN_IN_FIELD))).length, 0, 'signed out at the unlocked start');
    assert.deepEqual(await stored(), sealedAtSignIn);
  } finally {
    await next.stop();
  }
});
