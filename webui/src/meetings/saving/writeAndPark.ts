// A save's first step: the take is written to this computer and parked for the queue before any
// request goes out, so a stalled network, a quit mid-request or an ended session loses nothing.
import type { TranscriptEntry } from '../records/records';
import { fillEntryGaps } from '../recording/fillParkedGaps';
import { readLocalTranscript, RECORDING_AUDIO_FILE_NAME, writeLocalAttachment, writeLocalRecording } from '../storage/localRecordingStorage';
import { enqueuePendingEntry, readPendingEntries } from '../sync/pendingSync';
import type { ParkedAttachment } from '../sync/pendingSyncEntry';
import type { ParkRecord, SaveJob, SaveSnapshot } from './saveJob';
import { cloudProviderFor, type SaveDestination } from './saveDestination';

export interface LocalCopy {
  audioPath: string;
  transcriptPath: string;
}

/** What the first step left on this computer for the rest of the save. */
export interface KeptTake {
  paths: LocalCopy | null;
  parked: boolean;
  /** Where each photo was parked, by attachment id. */
  parkedPhotos: Map<string, string>;
}

/** The audio and transcript in the recording's folder; null when only a cloud upload can still keep the take. */
export async function writeLocalCopy(job: SaveJob): Promise<LocalCopy | null> {
  const { snapshot } = job;
  try {
    return await writeLocalRecording({
      userId: job.ownerId,
      recordingId: job.id,
      audioBytes: job.audio,
      audioFileName: RECORDING_AUDIO_FILE_NAME,
      content: {
        segments: snapshot.segments,
        summary: null,
        action_items: null,
        ...(snapshot.untranscribed?.length ? { untranscribed: snapshot.untranscribed } : {}),
      },
    });
  } catch (error) {
    // A cloud save can still go out without the local copy; a local or parked one is nothing without it.
    if (job.chosen === 'local' || job.parkOnly) throw error;
    console.warn('[recording] could not keep a local copy before the cloud upload:', error);
    return null;
  }
}

/** How the queue is to bring a take to the service when it goes to `destination`. */
export function parkRecordFor(destination: SaveDestination, paths: LocalCopy): ParkRecord {
  return destination === 'local'
    ? { kind: 'register-local', ...paths }
    : { kind: 'upload-cloud', ...paths, cloudProvider: cloudProviderFor(destination) };
}

/** Parks the written take; once parked, the journal it was recorded into is no longer needed. */
export async function parkTake(job: SaveJob, paths: LocalCopy | null): Promise<KeptTake> {
  const kept: KeptTake = { paths, parked: false, parkedPhotos: new Map() };
  if (!paths) return kept;
  try {
    kept.parkedPhotos = await deferSave(job.snapshot, job.ownerId, parkRecordFor(job.chosen, paths));
    kept.parked = true;
    await job.snapshot.journal?.forget();
  } catch (error) {
    if (job.parkOnly) throw error;
    console.warn('[recording] could not park the recording before saving it:', error);
  }
  return kept;
}

/**
 * Parks a save for the pending-sync queue: its photos go to the recording's "attachments" folder.
 * Answers where each photo was parked, by attachment id.
 */
async function deferSave(snapshot: SaveSnapshot, userId: string | number, park: ParkRecord): Promise<Map<string, string>> {
  const attachments: ParkedAttachment[] = [];
  const parkedPhotos = new Map<string, string>();
  for (const attachment of snapshot.attachments) {
    try {
      const path = await writeLocalAttachment({
        userId,
        recordingId: snapshot.recordingId,
        attachmentId: attachment.id,
        fileName: attachment.fileName,
        bytes: attachment.bytes,
      });
      parkedPhotos.set(attachment.id, path);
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
  });
  return parkedPhotos;
}

/**
 * The stretches the take has no text for are transcribed on this device into its parked copy
 * before it goes to the service, which would otherwise never get their text.
 */
export async function transcribeGaps(job: SaveJob, kept: KeptTake): Promise<void> {
  if (!kept.parked || !job.snapshot.untranscribed?.length) return;
  job.snapshot.segments = await filledSegments(job.id, kept.paths!.transcriptPath, job.snapshot.segments);
}

async function filledSegments(id: string, transcriptPath: string, segments: TranscriptEntry[]): Promise<TranscriptEntry[]> {
  const entry = (await readPendingEntries()).find((parked) => parked.id === id);
  if (!entry) return segments;
  await fillEntryGaps(entry);
  const filled = (await readLocalTranscript(transcriptPath)) as { segments?: unknown } | null;
  return Array.isArray(filled?.segments) ? (filled.segments as TranscriptEntry[]) : segments;
}
