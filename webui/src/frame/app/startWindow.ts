import { currentWindowLabel } from '../../native/core';
import { isPermissionGranted, requestPermission } from '../../native/notification';
import { openUrl } from '../../native/opener';
import { startRecordingEventBridge } from '../../meetings/events/recordingEventBridge';
import { startTakeRecovery } from '../../meetings/recording/recoverTakes';
import { installSessionSaver } from '../../meetings/saving/installSessionSaver';
import { useStoragePreferenceStore } from '../../meetings/saving/stores/useStoragePreferenceStore';
import { startPendingSync } from '../../meetings/sync/pendingSync';
import { useAuthStore } from '../session/stores/useAuthStore';
import { startShareLinkHandler } from '../share/shareLinks';
import { installCloseHandler } from '../quit/closeHandler';
import { setupTray } from '../quit/setupTray';
import { loggableError } from '../kit/loggableError';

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

/** What each window starts when its root mounts; no step waits for or stops another. */
export function startWindow(): void {
  void useAuthStore.getState().hydrate();
  useStoragePreferenceStore
    .getState()
    .hydrate()
    .catch((error) => console.warn('[storage] could not load the save preference (non-fatal):', loggableError(error)));
  startRecordingEventBridge();
  if (currentWindowLabel() !== 'main') return;

  // The recording session runs only here, so only here does a finished take get saved.
  installSessionSaver();
  void startTakeRecovery();
  startShareLinkHandler();
  startPendingSync();
  askForNotifications().catch((error) => console.warn('[notifications] permission request failed (non-fatal):', loggableError(error)));
  installCloseHandler().catch((error) => console.error('[quit] could not install the close handler:', loggableError(error)));
  setupTray().catch((error) => console.warn('[tray] setup failed (non-fatal):', loggableError(error)));
  window.open = openInSystem as typeof window.open;
}
