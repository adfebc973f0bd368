import { currentWindowLabel } from '../shared/native/core';
import { startRecordingEventBridge } from './recordingEventBridge';
import { useStoragePreferenceStore } from '../features/saving/saving/stores/useStoragePreferenceStore';
import { useAuthStore } from '../shared/session/stores/useAuthStore';
import { afterFirstPaint } from '../shared/kit/afterFirstPaint';
import { startShareLinks } from './firstScreens';
import { loggableError } from '../shared/kit/loggableError';

/** What each window starts when its root mounts; no step waits for or stops another. */
export function startWindow(): void {
  void useAuthStore.getState().hydrate();
  useStoragePreferenceStore
    .getState()
    .hydrate()
    .catch((error) => console.warn('[storage] could not load the save preference (non-fatal):', loggableError(error)));
  startRecordingEventBridge();
  if (currentWindowLabel() !== 'main') return;

  // The page's entry starts the link handler before the first render; a root mounted otherwise
  // (the tests') starts it here.
  void startShareLinks();

  // The main window's own steps (the session's saver, sync, tray, quit flow) come
  // in a chunk of their own that the floating bar never loads, once the first screen is up: their
  // scripts and calls would otherwise hold it up.
  afterFirstPaint(() => {
    import('./startMainWindow')
      .then(({ startMainWindow }) => startMainWindow())
      .catch((error) => console.error('[startup] could not start the main window:', loggableError(error)));
  });
}
