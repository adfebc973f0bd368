// The desktop keyring's unlock prompt on the X screen, answered as a user answers it: its window
// found, the password typed, or the prompt cancelled.
import { execFile } from 'node:child_process';
import { HANG_GUARD_MS } from './guard.mjs';
import { poll } from './service.mjs';

function xdotool(args) {
  return new Promise((resolve) =>
    // "search" exits 1 when it finds no window: that is an empty list, not a failure.
    execFile('xdotool', args, { timeout: 10_000 }, (error, stdout) => resolve(error && !stdout ? '' : String(stdout))),
  );
}

/** The prompt windows on the screen now. */
export async function promptWindows() {
  return (await xdotool(['search', '--onlyvisible', '--class', 'gcr-prompter'])).split('\n').filter(Boolean);
}

/** Waits for the one prompt window and gives it back. */
export async function waitForPrompt() {
  let windows = [];
  await poll(async () => (windows = await promptWindows()).length > 0, HANG_GUARD_MS, 'the keyring unlock prompt');
  return windows[0];
}

// One xdotool run per step: chained in one run, the Return can reach the prompt before the
// password it confirms.
async function answered(window, steps) {
  await xdotool(['windowfocus', '--sync', window]);
  for (const step of steps) await xdotool(step);
  await poll(async () => !(await promptWindows()).includes(window), HANG_GUARD_MS, 'the keyring prompt to close');
}

export function unlockAtPrompt(window, password) {
  return answered(window, [['type', '--delay', '20', password], ['key', 'Return']]);
}

export function cancelPrompt(window) {
  return answered(window, [['key', 'Escape']]);
}
