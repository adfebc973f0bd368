// What the main window does with a command from the floating bar.
import { quitApp } from './quit/quitApp';
import { recordingController } from '../features/take/recording/recordingController';
import { stopAndSave } from '../features/saving/saving/sessionSaver';

const goHome = () => {
  window.location.hash = '#/';
};

export async function carryOut(action: unknown): Promise<void> {
  switch (action) {
    case 'start':
      return recordingController.start();
    case 'pause':
      return recordingController.pause();
    case 'resume':
      return recordingController.resume();
    case 'stop':
      await stopAndSave(recordingController);
      return goHome();
    case 'discard':
      await recordingController.discard();
      return goHome();
    case 'quit':
      return quitApp();
    default:
      return;
  }
}
