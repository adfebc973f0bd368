import { getCurrentWindow } from '../../shared/native/window';
import { quitApp } from './quitApp';

let installed = false;

/** The main window never closes by itself: a close request runs the quit flow instead. */
export async function installCloseHandler(): Promise<void> {
  if (installed) return;
  installed = true;
  await getCurrentWindow().onCloseRequested((event) => {
    event.preventDefault();
    void quitApp();
  });
}

/** Tests only. */
export function resetCloseHandlerForTests(): void {
  installed = false;
}
