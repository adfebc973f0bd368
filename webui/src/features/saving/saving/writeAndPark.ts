// A save's first step: the take is written to this computer and parked before any request goes
// out, so a stalled network, a quit mid-request or an ended session loses nothing. What is
// parked is all the deliverer ever sends.
import { RECORDING_AUDIO_FILE_NAME, writeLocalAttachment, writeLocalRecording } from '../storage/localRecordingStorage';
import type { ParkedAttachment } from '../parked/parkedEntry';
import { enqueuePendingEntry } from '../parked/parkedQueue';
import type { ParkRecord, SaveJob, SaveSnapshot } from './saveJob';
import { cloudProviderFor, type SaveDestination } from './saveDestination';

export interface LocalCopy {
  audioPath: string;
  transcriptPath: string;
}

/** The audio and transcript in the recording's folder. */
export async function writeLocalCopy(job: SaveJob): Promise<LocalCopy> {
  const { snapshot } = job;
  return writeLocalRecording({
    userId: job.ownerId,
    recordingId: job.id,
    ...job.audio,
    audioFileName: RECORDING_AUDIO_FILE_NAME,
    content: {
      segments: snapshot.segments,
      summary: null,
      action_items: null,
      ...(snapshot.untranscribed?.length ? { untranscribed: snapshot.untranscribed } : {}),
    },
  });
}

/** How the queue is to bring a take to the service when it goes to `destination`. */
export function parkRecordFor(destination: SaveDestination, paths: LocalCopy): ParkRecord {
  return destination === 'local'
    ? { kind: 'register-local', ...paths }
    : { kind: 'upload-cloud', ...paths, cloudProvider: cloudProviderFor(destination) };
}

/** Parks the written take; once parked, the journal it was recorded into is no longer needed. */
export async function parkTake(job: SaveJob, paths: LocalCopy): Promise<void> {
  await deferSave(job.snapshot, job.ownerId, parkRecordFor(job.chosen, paths));
  await job.snapshot.journal?.forget();
}

/** Parks a save: its photos go to the recording's "attachments" folder. */
async function deferSave(snapshot: SaveSnapshot, userId: string | number, park: ParkRecord): Promise<void> {
  const attachments: ParkedAttachment[] = [];
  for (const attachment of snapshot.attachments) {
    try {
      const path = await writeLocalAttachment({
        userId,
        recordingId: snapshot.recordingId,
        attachmentId: attachment.id,
        fileName: attachment.fileName,
        bytes: attachment.bytes,
      });
      attachments.push({ path, fileName: attachment.fileName, contentType: attachment.contentType, timestampSec: attachment.timestampSec });
    } catch (error) {
      console.warn('[recording] could not park a session attachment for later upload:', attachment.fileName, error);
    }
  }
  await enqueuePendingEntry({
    id: snapshot.recordingId,
    userId,
    kind: park.kind,
    title: snapshot.title,
    tags: snapshot.tags,
    audioPath: park.audioPath,
    audioFileName: RECORDING_AUDIO_FILE_NAME,
    transcriptPath: park.transcriptPath,
    durationSeconds: snapshot.durationSeconds,
    language: snapshot.language,
    recordingType: 'live',
    createdAt: new Date().toISOString(),
    ...(park.cloudProvider ? { cloudProvider: park.cloudProvider } : {}),
    attachments,
    attempts: 0,
    lastError: null,
    // Its destination was chosen without the organisation's policy, which is asked before it goes.
    checkPolicy: true,
  });
}
