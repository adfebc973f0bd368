// Stretches a take ended without text for (the program quit or ended while they were being
// transcribed, the engine could not be warmed up, a piece failed) are transcribed on this
// device into the parked transcript: at start, and as the first step of every delivery.
import { stat } from '../../../shared/native/fs';
import { SAMPLE_RATE } from '../../take/capture/pcm';
import type { TimeRange, TranscriptEntry } from '../../library/records/records';
import { gapPieces, runGapPass, transcribePiece, WAV_HEADER_BYTES, wavFileSamples } from '../../take/recording/gapPass';
import { confinedRecordingPath } from '../../library/recordings/utils/confinedPath';
import { loggableError } from '../../library/recordings/utils/loggableError';
import { readLocalTranscript, updateLocalTranscript } from '../storage/localRecordingStorage';
import { secondsOf } from '../../take/recording/take';
import { readPendingEntries } from './parkedQueue';
import type { PendingSyncEntry } from './parkedEntry';
import { offlineWarmup } from '../../take/transcription/offlineEngine';

const LOG = '[recording]';

const stillParked = async (id: string) => (await readPendingEntries()).some((entry) => entry.id === id);

// True when no stretch is left without text.
async function fillEntry(entry: PendingSyncEntry): Promise<boolean> {
  const transcriptPath = await confinedRecordingPath(entry.transcriptPath, entry.userId, entry.id);
  const audioPath = await confinedRecordingPath(entry.audioPath, entry.userId, entry.id);
  if (!transcriptPath || !audioPath) return true;
  const transcript = (await readLocalTranscript(transcriptPath)) as { untranscribed?: unknown } | null;
  const gaps = Array.isArray(transcript?.untranscribed) ? (transcript.untranscribed as TimeRange[]) : [];
  if (gaps.length === 0) return true;
  try {
    await offlineWarmup();
  } catch (error) {
    console.warn(`${LOG} the untranscribed stretches of a parked recording wait: the on-device model is unavailable:`, loggableError(error));
    return false;
  }
  const total = Math.max(0, Math.floor(((await stat(audioPath)).size - WAV_HEADER_BYTES) / 2));
  // The file is read a piece at a time, however long the stretch: the page never holds it.
  const source = wavFileSamples(audioPath);
  const ranges = gaps.map((gap) => ({ start: Math.max(0, Math.round(gap.start * SAMPLE_RATE)), end: Math.min(Math.round(gap.end * SAMPLE_RATE), total) }));
  const pass = await runGapPass(await gapPieces(source, ranges), (piece) => transcribePiece(source, piece), {
    // The recording left the queue (deleted, or sent) while it ran: the rest is not its to fill.
    goOn: () => stillParked(entry.id),
  });
  if (!pass) return true;
  // Merged into what the file holds now (a rename or refinement made meanwhile stays), and never
  // written into a folder that the recording has left.
  if (!(await stillParked(entry.id))) return true;
  const added: TranscriptEntry[] = pass.added;
  await updateLocalTranscript(
    transcriptPath,
    (current) => {
      const segments = [...(Array.isArray(current.segments) ? (current.segments as TranscriptEntry[]) : []), ...added];
      segments.sort((a, b) => (a.start ?? 0) - (b.start ?? 0));
      return { segments, untranscribed: secondsOf(pass.failed) };
    },
    { onlyExisting: true },
  );
  return pass.failed.length === 0;
}

const filling = new Map<string, Promise<boolean>>();

/**
 * Fills one parked recording's stretches without text; a second call while one runs joins it.
 * Answers whether every stretch has its text now. Never rejects.
 */
export function fillEntryGaps(entry: PendingSyncEntry): Promise<boolean> {
  let run = filling.get(entry.id);
  if (!run) {
    run = fillEntry(entry)
      .catch((error: unknown) => {
        console.warn(`${LOG} the untranscribed stretches of a parked recording wait for another try:`, loggableError(error));
        return false;
      })
      .finally(() => filling.delete(entry.id));
    filling.set(entry.id, run);
  }
  return run;
}

/** Fills the parked recordings' untranscribed stretches; never rejects. */
export async function fillParkedGaps(): Promise<void> {
  try {
    for (const entry of await readPendingEntries()) await fillEntryGaps(entry);
  } catch (error) {
    console.warn(`${LOG} the untranscribed stretches of parked recordings wait for another start:`, loggableError(error));
  }
}
