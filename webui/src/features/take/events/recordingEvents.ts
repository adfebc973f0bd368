// What the windows say to each other about the take: the main window's status, the floating
// bar's commands.
import type { RecordingStatus } from '../recording/stores/useRecordingStore';

export const RECORDING_STATE_EVENT = 'recording://state';
export const RECORDING_COMMAND_EVENT = 'recording://command';

export interface RecordingStatePayload {
  status: RecordingStatus;
  durationSeconds: number;
}

export type RecordingCommand = 'start' | 'pause' | 'resume' | 'stop' | 'discard' | 'quit';

export interface RecordingCommandPayload {
  action: RecordingCommand;
}
