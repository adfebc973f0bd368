import { registerBeforeSignOut } from '../../../shared/session/beforeSignOut';
import { deliveriesSettled } from '../parked/deliver';
import { recordingController } from '../../take/recording/recordingController';
import { backgroundSavesWritten } from './sessionSaver';

let unregister: (() => void) | null = null;

/**
 * Has sign-out (in the main window, from its start) first stop a start still connecting and wait for the saves under way to be written
 * and parked, then for the deliveries under way to end, their summaries and photos included.
 */
export function waitForSavesAtSignOut(): void {
  unregister?.();
  unregister = registerBeforeSignOut(() => {
    recordingController.abandonStart();
    // Past that point a save needs no session: what its owner's session did not send stays parked.
    return backgroundSavesWritten().then(deliveriesSettled);
  });
}
