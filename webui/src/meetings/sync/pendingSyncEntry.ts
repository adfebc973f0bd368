import type { CloudProvider } from '../saving/saveDestination';

export interface ParkedAttachment {
  path: string;
  fileName: string;
  contentType: string;
  timestampSec: number;
}

/** A recording whose save has not reached the service yet. */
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
  createdAt: string;
  cloudProvider?: CloudProvider;
  attachments: ParkedAttachment[];
  attempts: number;
  lastError: null;
  /** Its audio was deleted before the service knew it: the sync marks it deleted there. */
  audioDeleted?: boolean;
}

/** Marks a parked recording that can never be uploaded: its audio file is gone. */
export class PermanentSyncError extends Error {
  override readonly name = 'PermanentSyncError';
}
