import { exit } from '../../native/process';
import { getWindowByLabel } from '../../native/window';
import { recordingController } from '../../meetings/recording/recordingController';
import { saveForExit } from '../../meetings/saving/sessionSaver';
import { useRecordingStore } from '../../meetings/recording/stores/useRecordingStore';
import { hideFloater } from '../../meetings/events/floaterWindows';

/** The longest the quit flow lets saving run before it exits. */
export const QUIT_SAVE_TIMEOUT_MS = 30_000;

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The program's one way out: save what is open (at most 30 s), then exit with status 0. */
export async function quitApp(): Promise<void> {
  if (useRecordingStore.getState().status !== 'idle') {
    const main = await getWindowByLabel('main');
    if (main) {
      await main.show();
      await main.setFocus();
    }
    await hideFloater();
  }
  // The race only decides when to exit; the exit itself cuts off a save still running.
  await Promise.race([saveForExit(recordingController), sleep(QUIT_SAVE_TIMEOUT_MS)]);
  await exit(0);
}
