import { recordingController } from '../recording/recordingController';
import { sessionSaver } from './sessionSaver';

/** Gives the page's recording controller its save job (the main window, at start). */
export function installSessionSaver(): void {
  recordingController.saver = sessionSaver;
}
