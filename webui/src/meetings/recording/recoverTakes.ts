// At start (and when the page loads again after its web process ended), a take whose program
// ended without saving it becomes a parked local recording titled with its start time.
import { readFile } from '../../native/fs';
import { SAMPLE_RATE, wavBytes } from '../capture/pcm';
import type { TimeRange, TranscriptEntry } from '../records/records';
import { loggableError } from '../recordings/utils/loggableError';
import { dirname } from '../../native/path';
import {
  readLocalTranscript,
  RECORDING_AUDIO_FILE_NAME,
  recordingFolder,
  removeStrayTemporaryFiles,
  TRANSCRIPT_FILE_NAME,
  writeLocalRecording,
} from '../storage/localRecordingStorage';
import { enqueuePendingEntry, readPendingEntries, runPendingSync } from '../sync/pendingSync';
import { fillParkedGaps } from './fillParkedGaps';
import { defaultRecordingTitle } from './recordingController';
import { forgetTake, readUnsavedTakes, TAKE_TRANSCRIPT_FILE_NAME, takeFiles, type UnsavedTake } from './takeJournal';

const LOG = '[recording]';

async function readPcm(path: string): Promise<Int16Array | null> {
  try {
    const bytes = await readFile(path);
    const samples = Math.floor(bytes.length / 2);
    if (samples === 0) return null;
    const pcm = new Int16Array(samples);
    const view = new DataView(bytes.buffer, bytes.byteOffset, samples * 2);
    for (let i = 0; i < samples; i++) pcm[i] = view.getInt16(i * 2, true);
    return pcm;
  } catch {
    return null;
  }
}

async function recoverTake(take: UnsavedTake): Promise<boolean> {
  const files = await takeFiles(take);
  const pcm = await readPcm(files.audio);
  if (!pcm) return false;
  const text = (await readLocalTranscript(files.text)) as { segments?: unknown; untranscribed?: unknown } | null;
  const segments = Array.isArray(text?.segments) ? (text.segments as TranscriptEntry[]) : [];
  const untranscribed = Array.isArray(text?.untranscribed) ? (text.untranscribed as TimeRange[]) : [];
  const paths = await writeLocalRecording({
    userId: take.userId,
    recordingId: take.id,
    audioBytes: wavBytes([pcm]),
    audioFileName: RECORDING_AUDIO_FILE_NAME,
    content: { segments, summary: null, action_items: null, ...(untranscribed.length > 0 ? { untranscribed } : {}) },
  });
  const startedAt = new Date(take.startedAt);
  await enqueuePendingEntry({
    id: take.id,
    userId: take.userId,
    kind: 'register-local',
    title: defaultRecordingTitle(Number.isNaN(startedAt.getTime()) ? new Date() : startedAt),
    tags: [],
    audioPath: paths.audioPath,
    audioFileName: RECORDING_AUDIO_FILE_NAME,
    transcriptPath: paths.transcriptPath,
    durationSeconds: Math.floor(pcm.length / SAMPLE_RATE),
    language: take.language,
    recordingType: 'live',
    createdAt: Number.isNaN(startedAt.getTime()) ? new Date().toISOString() : startedAt.toISOString(),
    attachments: [],
    attempts: 0,
    lastError: null,
  });
  return true;
}

/** Recovers every listed take; one that fails stays listed for the next start. Never rejects. */
export async function recoverUnsavedTakes(): Promise<number> {
  let recovered = 0;
  try {
    const takes = await readUnsavedTakes();
    if (takes.length === 0) return 0;
    const parked = new Set((await readPendingEntries()).map((entry) => entry.id));
    for (const take of takes) {
      try {
        // Parked already (the program ended between parking and forgetting): nothing to add.
        if (!parked.has(take.id) && (await recoverTake(take))) {
          recovered++;
          console.warn(`${LOG} recovered a recording that was not saved before the program ended: ${take.id}`);
        }
        await forgetTake(take);
      } catch (error) {
        console.error(`${LOG} could not recover the unsaved recording ${take.id}:`, loggableError(error));
      }
    }
  } catch (error) {
    console.error(`${LOG} could not look for unsaved recordings:`, loggableError(error));
  }
  return recovered;
}

// The folders this computer knows hold recordings at start: the parked ones and the unsaved takes.
async function removeStrayFiles(): Promise<void> {
  const names = [RECORDING_AUDIO_FILE_NAME, TRANSCRIPT_FILE_NAME, TAKE_TRANSCRIPT_FILE_NAME];
  for (const entry of await readPendingEntries()) {
    const audioName = entry.audioPath.slice(entry.audioPath.lastIndexOf('/') + 1);
    await removeStrayTemporaryFiles(await dirname(entry.audioPath), [...names, audioName]);
  }
  for (const take of await readUnsavedTakes()) {
    await removeStrayTemporaryFiles(await recordingFolder(take.userId, take.id), names);
  }
}

/**
 * The main window's start: stray temporary files go, unsaved takes become parked recordings, the
 * stretches parked without text are transcribed, and what was recovered syncs.
 */
export async function startTakeRecovery(): Promise<void> {
  try {
    await removeStrayFiles();
  } catch (error) {
    console.warn(`${LOG} could not clear temporary files:`, loggableError(error));
  }
  const recovered = await recoverUnsavedTakes();
  await fillParkedGaps();
  if (recovered > 0) {
    runPendingSync().catch((error: unknown) => console.error('[pendingSync] sync run failed:', loggableError(error)));
  }
}
