import { registerBeforeSignOut } from '../../frame/session/beforeSignOut';
import { deliveriesSettled } from '../parked/deliver';
import { recordingController } from '../recording/recordingController';
import { backgroundSavesWritten, sessionSaver } from './sessionSaver';

let unregister: (() => void) | null = null;

/**
 * Gives the page's recording controller its save job (the main window, at start), and has
 * sign-out first stop a start still connecting and wait for the saves under way to be written
 * and parked, then for the deliveries under way to end, their summaries and photos included.
 */
export function installSessionSaver(): void {
  recordingController.saver = sessionSaver;
  unregister?.();
  unregister = registerBeforeSignOut(() => {
    recordingController.abandonStart();
    // Past that point a save needs no session: what its owner's session did not send stays parked.
    return backgroundSavesWritten().then(deliveriesSettled);
  });
}
