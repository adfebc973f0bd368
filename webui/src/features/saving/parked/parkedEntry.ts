import type { CloudProvider } from '../saving/saveDestination';

export interface ParkedAttachment {
  path: string;
  fileName: string;
  contentType: string;
  timestampSec: number;
  /** Sent once, its answer not yet seen: the service is asked before it is sent again. */
  sending?: boolean;
}

/** The recording as the service has it, once its upload or registration went through. */
export interface DeliveredRecording {
  serviceId: string;
  /** Registered as a recording kept on this computer, rather than moved to the cloud. */
  keptLocally: boolean;
}

/**
 * A recording on its way to the service. It is parked before anything is sent and leaves the
 * queue only once every step of its delivery is done; each finished step is recorded on it, so
 * a quit, crash or refusal resumes at the step it stopped at.
 */
export interface PendingSyncEntry {
  id: string;
  userId: string | number;
  kind: 'upload-cloud' | 'register-local';
  title: string;
  tags: string[];
  audioPath: string;
  audioFileName: string;
  transcriptPath: string;
  durationSeconds: number;
  language: string;
  recordingType: 'live' | 'pre-recorded';
  /** The service's transcription job of an imported file. */
  preRecordedJobId?: string;
  createdAt: string;
  cloudProvider?: CloudProvider;
  /** Photos still to send, in the order they were taken. */
  attachments: ParkedAttachment[];
  attempts: number;
  lastError: null;
  /** Its audio was deleted before the service knew it: the sync marks it deleted there. */
  audioDeleted?: boolean;
  /** Its destination was chosen without the organisation's policy: asked before it is sent. */
  checkPolicy?: boolean;
  /** The upload or registration went out and its answer was not seen: the service is asked first. */
  sending?: boolean;
  delivered?: DeliveredRecording;
  /** The summary is in the transcript (or the service had one): not asked for again. */
  summarized?: boolean;
  /** Delivered while stretches had no text: the service's copy is brought up to date once they do. */
  textOwed?: boolean;
}

/** Marks a parked recording that can never be uploaded: its audio file is gone. */
export class PermanentSyncError extends Error {
  override readonly name = 'PermanentSyncError';
}
