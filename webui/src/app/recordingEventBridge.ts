// Keeps the windows in step: the main window runs the session and announces its status; the
// floating bar mirrors it and sends commands back.
import { currentWindowLabel, emit, listen } from '../shared/native/core';
import { useRecordingStore } from '../features/take/recording/stores/useRecordingStore';
import {
  RECORDING_COMMAND_EVENT,
  RECORDING_STATE_EVENT,
  type RecordingCommandPayload,
  type RecordingStatePayload,
} from '../features/take/events/recordingEvents';
import { MAIN_WINDOW_LABEL } from '../features/take/events/floaterWindows';

let started = false;
// Kept only so tests can start over; in the program they last as long as the window.
let teardown: Array<() => void> = [];

export function startRecordingEventBridge(): void {
  if (started) return;
  started = true;
  if (currentWindowLabel() === MAIN_WINDOW_LABEL) {
    // Only a change of what the payload holds is sent: the store changes with every level (12.5
    // times a second while recording) and every transcript piece, and each send is a call into
    // the shell and a delivery to every window.
    let sent: RecordingStatePayload | null = null;
    const unsubscribe = useRecordingStore.subscribe((state) => {
      if (sent && sent.status === state.status && sent.durationSeconds === state.durationSeconds) return;
      const payload: RecordingStatePayload = { status: state.status, durationSeconds: state.durationSeconds };
      sent = payload;
      emit(RECORDING_STATE_EVENT, payload).catch((error) => console.error('[recording] state event failed:', error));
    });
    teardown.push(unsubscribe);
    // The session's code loads with the main window's screens, never in the floating bar, and
    // not before the first command: the commands wait for it in the order they came.
    let commands: Promise<typeof import('./recordingCommands')> | null = null;
    listen<Partial<RecordingCommandPayload> | null>(RECORDING_COMMAND_EVENT, (event) => {
      const action = event.payload?.action;
      (commands ??= import('./recordingCommands'))
        .then(({ carryOut }) => carryOut(action))
        .catch((error) => console.error('[recording] command failed:', error));
    })
      .then((unlisten) => teardown.push(unlisten))
      .catch((error) => console.error('[recording] could not listen for commands:', error));
    return;
  }
  listen<Partial<RecordingStatePayload> | null>(RECORDING_STATE_EVENT, (event) => {
    const { status, durationSeconds } = event.payload ?? {};
    const store = useRecordingStore.getState();
    if (typeof status === 'string') store.setStatus(status);
    if (typeof durationSeconds === 'number') store.setDuration(durationSeconds);
  })
    .then((unlisten) => teardown.push(unlisten))
    .catch((error) => console.error('[recording] could not listen for the recording state:', error));
}

/** Tests only: a freshly loaded window. */
export function resetRecordingEventBridgeForTests(): void {
  for (const undo of teardown) undo();
  teardown = [];
  started = false;
}
