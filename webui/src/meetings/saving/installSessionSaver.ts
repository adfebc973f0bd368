import { registerBeforeSignOut } from '../../frame/session/beforeSignOut';
import { recordingController } from '../recording/recordingController';
import { backgroundSavesWritten, sessionSaver } from './sessionSaver';

let unregister: (() => void) | null = null;

/**
 * Gives the page's recording controller its save job (the main window, at start), and has
 * sign-out first stop a start still connecting and wait for the saves under way to be written
 * and parked.
 */
export function installSessionSaver(): void {
  recordingController.saver = sessionSaver;
  unregister?.();
  unregister = registerBeforeSignOut(() => {
    recordingController.abandonStart();
    // Past that point a save needs no session: its requests fail as signed out and it stays parked.
    return backgroundSavesWritten();
  });
}
