import { emit } from '../../../shared/native/core';
import { RECORDING_COMMAND_EVENT, type RecordingCommand, type RecordingCommandPayload } from '../events/recordingEvents';

/** Hands an action to the main window, which runs the session; nothing comes back. */
export function sendRecordingCommand(action: RecordingCommand): void {
  const payload: RecordingCommandPayload = { action };
  emit(RECORDING_COMMAND_EVENT, payload).catch((error) => console.error('[floater] command failed:', error));
}
