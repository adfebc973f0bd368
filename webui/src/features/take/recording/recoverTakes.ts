// At start (and when the page loads again after its web process ended), a take whose program
// ended without saving it becomes a parked local recording. Its journal goes only once the
// recording is written and parked: a take that cannot be brought back now stays for the next start.
import { showWindowNotice } from '../../../shared/kit/WindowNotices';
import { exists, stat, truncate } from '../../../shared/native/fs';
import { SAMPLE_RATE } from '../capture/pcm';
import type { TimeRange, TranscriptEntry } from '../../library/records/records';
import { confinedRecordingPath } from '../../library/recordings/utils/confinedPath';
import { loggableError } from '../../library/recordings/utils/loggableError';
import {
  readLocalTranscript,
  RECORDING_AUDIO_FILE_NAME,
  recordingFolder,
  removeStrayTemporaryFiles,
  TRANSCRIPT_FILE_NAME,
  writeLocalRecording,
} from '../../saving/storage/localRecordingStorage';
import { enqueuePendingEntry, readPendingEntries } from '../../saving/parked/parkedQueue';
import { runPendingSync } from '../../saving/parked/syncRun';
import type { ParkedAttachment } from '../../saving/parked/parkedEntry';
import { fillParkedGaps } from '../../saving/parked/fillGaps';
import { defaultRecordingTitle } from './recordingController';
import {
  asTakeOwner,
  forgetTake,
  markTakeReported,
  readUnsavedTakes,
  TAKE_TRANSCRIPT_FILE_NAME,
  TAKE_WAV_FILE_NAME,
  takeFiles,
  type TakeRecord,
  type UnsavedTake,
} from './takeJournal';

const LOG = '[recording]';

export const NOT_RECOVERED_TITLE = 'A recording could not be brought back yet';
export const NOT_RECOVERED_BODY = 'It stays on this computer and is tried again at the next start.';

const clockTime = (at: Date) => at.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
const validDate = (text: string | undefined): Date | null => {
  const at = text ? new Date(text) : null;
  return at && !Number.isNaN(at.getTime()) ? at : null;
};

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** Writes and parks the take; null when it had no audio at all. Rejects when it cannot be brought back now. */
async function recoverTake(take: UnsavedTake): Promise<{ title: string; stoppedAt: Date } | null> {
  const files = await takeFiles(take);
  // A missing file (a moved Downloads folder) is not an empty take: it stays listed.
  let bytes = (await stat(files.audio)).size;
  if (bytes % 2 === 1) {
    // Half a sample, from an append cut short before appends were whole.
    bytes -= 1;
    await truncate(files.audio, bytes);
  }
  const record = (await exists(files.text)) ? ((await readLocalTranscript(files.text)) as Partial<TakeRecord> | null) : null;
  if (bytes === 0) return null;
  const samples = bytes / 2;
  const seconds = samples / SAMPLE_RATE;
  const segments = listOf<TranscriptEntry>(record?.segments);
  // No text at all was kept (the program ended before its first write): all of it is untranscribed.
  const untranscribed = record ? listOf<TimeRange>(record.untranscribed) : [{ start: 0, end: seconds }];
  const paths = await writeLocalRecording({
    userId: take.userId,
    recordingId: take.id,
    pcmSourcePath: files.audio,
    pcmBytes: bytes,
    audioFileName: RECORDING_AUDIO_FILE_NAME,
    content: { segments, summary: null, action_items: null, ...(untranscribed.length > 0 ? { untranscribed } : {}) },
  });
  const startedAt = validDate(take.startedAt);
  const title = typeof record?.title === 'string' && record.title.trim() !== '' ? record.title : defaultRecordingTitle(startedAt ?? new Date());
  const photos: ParkedAttachment[] = [];
  for (const photo of listOf<ParkedAttachment>(record?.attachments)) {
    const path = await confinedRecordingPath(photo.path, take.userId, take.id);
    if (path && (await exists(path).catch(() => false))) photos.push({ ...photo, path });
  }
  await enqueuePendingEntry({
    id: take.id,
    userId: take.userId,
    kind: 'register-local',
    title,
    tags: listOf<string>(record?.tags).filter((tag) => typeof tag === 'string'),
    audioPath: paths.audioPath,
    audioFileName: RECORDING_AUDIO_FILE_NAME,
    transcriptPath: paths.transcriptPath,
    durationSeconds: Math.floor(seconds),
    language: take.language,
    recordingType: 'live',
    createdAt: (startedAt ?? new Date()).toISOString(),
    attachments: photos,
    attempts: 0,
    lastError: null,
  });
  const stoppedAt = validDate(record?.writtenAt) ?? new Date((startedAt ?? new Date()).getTime() + seconds * 1000);
  return { title, stoppedAt };
}

/**
 * Recovers every listed take but the ones under way (in this page, or in another program on this
 * home), each as the owner of its journal; one that fails stays listed for the next start, and the
 * user hears of it once. Never rejects.
 */
export async function recoverUnsavedTakes(): Promise<number> {
  let recovered = 0;
  try {
    const takes = await readUnsavedTakes();
    if (takes.length === 0) return 0;
    const parked = new Set((await readPendingEntries()).map((entry) => entry.id));
    for (const take of takes) {
      let brought: Awaited<ReturnType<typeof recoverTake>> = null;
      try {
        const owned = await asTakeOwner(take, async () => {
          // Parked already (the program ended between parking and forgetting): nothing to add.
          brought = parked.has(take.id) ? null : await recoverTake(take);
          if (brought) {
            recovered++;
            console.warn(`${LOG} recovered a recording that was not saved before the program ended: ${take.id}`);
            showWindowNotice(
              'Recording recovered',
              `"${brought.title}" was recovered and saved; recording stopped at ${clockTime(brought.stoppedAt)}.`,
            );
          }
          await forgetTake(take);
        });
        if (!owned) console.warn(`${LOG} left alone a recording still being made (its journal is held): ${take.id}`);
      } catch (error) {
        console.error(`${LOG} could not recover the unsaved recording ${take.id}:`, loggableError(error));
        // A take parked but not yet forgotten is kept: the next start only lets its journal go.
        if (!brought && !take.reported) {
          showWindowNotice(NOT_RECOVERED_TITLE, NOT_RECOVERED_BODY);
          await markTakeReported(take.id).catch(() => undefined);
        }
      }
    }
  } catch (error) {
    console.error(`${LOG} could not look for unsaved recordings:`, loggableError(error));
  }
  return recovered;
}

// The folders this computer knows hold recordings at start: the parked ones and the unsaved takes.
async function removeStrayFiles(): Promise<void> {
  const names = [RECORDING_AUDIO_FILE_NAME, TRANSCRIPT_FILE_NAME, TAKE_TRANSCRIPT_FILE_NAME, TAKE_WAV_FILE_NAME];
  // One folder that cannot be swept (an id that names no folder) leaves the others to be.
  const sweep = (userId: string | number, id: string, files: string[]) =>
    recordingFolder(userId, id)
      .then((folder) => removeStrayTemporaryFiles(folder, files))
      .catch((error: unknown) => console.warn(`${LOG} could not clear the temporary files of ${id}:`, loggableError(error)));
  for (const entry of await readPendingEntries()) {
    const audioName = entry.audioPath.slice(entry.audioPath.lastIndexOf('/') + 1);
    // Today's folder, whatever Downloads was called when it was parked.
    await sweep(entry.userId, entry.id, [...names, audioName]);
  }
  // A take under way (here or in another program) owns its temporary files.
  for (const take of await readUnsavedTakes()) {
    await asTakeOwner(take, () => sweep(take.userId, take.id, names)).catch((error: unknown) =>
      console.warn(`${LOG} could not clear the temporary files of ${take.id}:`, loggableError(error)),
    );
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
