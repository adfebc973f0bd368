import { exit } from '../../shared/native/process';
import { getWindowByLabel } from '../../shared/native/window';
import { recordingController } from '../../features/take/recording/recordingController';
import { saveForExit } from '../../features/saving/saving/sessionSaver';
import { useRecordingStore } from '../../features/take/recording/stores/useRecordingStore';
import { hideFloater } from '../../features/take/events/floaterWindows';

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
