// Answers the system's save dialog the way a user does: a file chooser window of the program's
// own under the test's X server, typed into through xdotool (the web view's driver cannot reach it).
import { execFile } from 'node:child_process';
import { HANG_GUARD_MS } from './guard.mjs';

function xdotool(args, timeoutMs = HANG_GUARD_MS) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { timeout: timeoutMs }, (error, stdout, stderr) =>
      error ? reject(new Error(`xdotool ${args.join(' ')}: ${stderr || error.message}`)) : resolve(stdout.trim()),
    );
  });
}

// The chooser titled "Save" (the program passes no title of its own), once it is mapped.
async function saveWindow(timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await xdotool(['search', '--onlyvisible', '--name', '^Save$']).catch(() => '');
    if (found) return found.split('\n').at(-1);
    if (Date.now() > deadline) throw new Error('timed out waiting for the save dialog');
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function gone(window, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while ((await xdotool(['search', '--onlyvisible', '--name', '^Save$']).catch(() => '')).split('\n').includes(window)) {
    if (Date.now() > deadline) throw new Error('the save dialog stayed open');
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Waits for the save dialog, reads nothing of it, and saves to `file` (an absolute path). */
export async function saveDialogTo(file, { timeoutMs = HANG_GUARD_MS } = {}) {
  const window = await saveWindow(timeoutMs);
  await xdotool(['windowfocus', '--sync', window]);
  // The name field holds the default name, selected: typed over with the whole path.
  await xdotool(['key', '--clearmodifiers', 'ctrl+a']);
  await xdotool(['type', '--delay', '10', file], 30_000);
  await xdotool(['key', 'Return']);
  await gone(window, timeoutMs);
}

/** Waits for the save dialog and cancels it. */
export async function cancelSaveDialog({ timeoutMs = HANG_GUARD_MS } = {}) {
  const window = await saveWindow(timeoutMs);
  await xdotool(['windowfocus', '--sync', window]);
  await xdotool(['key', 'Escape']);
  await gone(window, timeoutMs);
}
