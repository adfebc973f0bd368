import { isPermissionGranted, requestPermission } from '../shared/native/notification';
import { openUrl } from '../shared/native/opener';
import { startTakeRecovery } from '../features/take/recording/recoverTakes';
import { waitForSavesAtSignOut } from '../features/saving/saving/waitForSavesAtSignOut';
import { startPendingSync } from '../features/saving/parked/syncRun';
import { installCloseHandler } from './quit/closeHandler';
import { setupTray } from './quit/setupTray';
import { loggableError } from '../shared/kit/loggableError';

async function askForNotifications(): Promise<void> {
  if (!(await isPermissionGranted())) await requestPermission();
}

/** Page code that opens a window hands the address to the system's default handler instead. */
export function openInSystem(url?: string | URL): null {
  if (url !== undefined && String(url) !== '') {
    openUrl(String(url)).catch((error) => console.error('[opener] could not open the address:', loggableError(error)));
  }
  return null;
}

/** What only the main window starts; no step waits for or stops another. */
export function startMainWindow(): void {
  // The recording session runs only here, so only here does a finished take get saved.
  waitForSavesAtSignOut();
  void startTakeRecovery();
  startPendingSync();
  askForNotifications().catch((error) => console.warn('[notifications] permission request failed (non-fatal):', loggableError(error)));
  installCloseHandler().catch((error) => console.error('[quit] could not install the close handler:', loggableError(error)));
  setupTray().catch((error) => console.warn('[tray] setup failed (non-fatal):', loggableError(error)));
  window.open = openInSystem as typeof window.open;
}
