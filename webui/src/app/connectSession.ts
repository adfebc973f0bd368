// The session's store, the service client and the meetings stores that a sign-out clears know
// nothing of one another: the app connects them here, in every window, before the first screen.
import { useRecordingStore } from '../features/take/recording/stores/useRecordingStore';
import { usePickedImportStore } from '../features/upload/stores/usePickedImportStore';
import { useUploadStore } from '../features/upload/stores/useUploadStore';
import { loggableError } from '../shared/kit/loggableError';
import { connectServiceClient } from '../shared/session/api/serviceSession';
import { registerSignOutReset } from '../shared/session/beforeSignOut';
import { useAuthStore } from '../shared/session/stores/useAuthStore';

export function connectSession(): void {
  connectServiceClient({
    token: () => useAuthStore.getState().token,
    onUnauthorized: () => {
      useAuthStore
        .getState()
        .logout()
        .catch((failure: unknown) => console.error('[auth] logout after a 401 answer failed:', loggableError(failure)));
    },
  });
  // The import goes with its session; a take still open is kept by the recording store's reset.
  registerSignOutReset(() => useUploadStore.getState().reset());
  registerSignOutReset(() => usePickedImportStore.getState().fileForgotten());
  registerSignOutReset(() => useRecordingStore.getState().reset());
}
