// Stretches a take ended without text for (the program quit or ended while they were being
// transcribed, the engine could not be warmed up, a piece failed) are transcribed on this
// device into the parked transcript: at start, and as the first step of every delivery.
import { open, stat } from '../../native/fs';
import { SAMPLE_RATE, wavBytes } from '../capture/pcm';
import type { TimeRange, TranscriptEntry } from '../records/records';
import { confinedRecordingPath } from '../recordings/utils/confinedPath';
import { loggableError } from '../recordings/utils/loggableError';
import { readInto } from '../storage/fileReader';
import { readLocalTranscript, updateLocalTranscript } from '../storage/localRecordingStorage';
import { readPendingEntries } from './parkedQueue';
import type { PendingSyncEntry } from './parkedEntry';
import { OFFLINE_PROMPT, offlineTranscribe, offlineWarmup } from '../transcription/offlineEngine';
import {
  GAP_MIN_SAMPLES,
  PIECE_SAMPLES,
  PIECE_TOLERANCE_SAMPLES,
  splitRangeAtQuietPoints,
  type SampleRange,
} from '../transcription/pieces';

const LOG = '[recording]';
const WAV_HEADER_BYTES = 44;
// The most audio read at once: enough to place the first cut of a long stretch.
const WINDOW_SAMPLES = PIECE_SAMPLES + PIECE_TOLERANCE_SAMPLES;

const stillParked = async (id: string) => (await readPendingEntries()).some((entry) => entry.id === id);

/** Samples [start, end) of a 16 kHz mono WAV file with the canonical header, read by handle. */
async function readSamples(path: string, start: number, end: number): Promise<Int16Array> {
  const handle = await open(path, { read: true });
  try {
    await handle.seek(WAV_HEADER_BYTES + start * 2, 0);
    const bytes = new Uint8Array((end - start) * 2);
    const count = Math.floor((await readInto(handle, bytes)) / 2);
    const samples = new Int16Array(count);
    const view = new DataView(bytes.buffer, 0, count * 2);
    for (let i = 0; i < count; i++) samples[i] = view.getInt16(i * 2, true);
    return samples;
  } finally {
    await handle.close().catch(() => undefined);
  }
}

/** Stops the fill: the recording left the queue (deleted, or sent) while it ran. */
class LeftTheQueue extends Error {}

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

  const added: TranscriptEntry[] = [];
  const left: TimeRange[] = [];
  const transcribe = async (piece: SampleRange, samples: Int16Array, offset: number) => {
    if (!(await stillParked(entry.id))) throw new LeftTheQueue();
    try {
      const wav = wavBytes([samples.subarray(piece.start - offset, piece.end - offset)]);
      added.push(...(await offlineTranscribe(wav, { offsetSeconds: piece.start / SAMPLE_RATE, prompt: OFFLINE_PROMPT })).segments);
    } catch (error) {
      left.push({ start: piece.start / SAMPLE_RATE, end: piece.end / SAMPLE_RATE });
      console.warn(`${LOG} a piece of a parked recording could not be transcribed:`, loggableError(error));
    }
  };
  try {
    for (const gap of gaps) {
      const end = Math.min(Math.round(gap.end * SAMPLE_RATE), total);
      let cursor = Math.max(0, Math.round(gap.start * SAMPLE_RATE));
      if (end - cursor < GAP_MIN_SAMPLES) continue;
      // One window of audio at a time, however long the stretch: its first piece is cut where a
      // cut over the whole stretch would be, and the last window holds the rest.
      while (cursor < end) {
        const last = end - cursor <= WINDOW_SAMPLES;
        const samples = await readSamples(audioPath, cursor, last ? end : cursor + WINDOW_SAMPLES);
        if (samples.length === 0) break;
        const pieces = splitRangeAtQuietPoints([samples], { start: 0, end: samples.length }).map((piece) => ({
          start: piece.start + cursor,
          end: piece.end + cursor,
        }));
        const offset = cursor;
        for (const piece of last ? pieces : pieces.slice(0, 1)) await transcribe(piece, samples, offset);
        cursor = last ? end : pieces[0].end;
      }
    }
  } catch (error) {
    if (error instanceof LeftTheQueue) return true;
    throw error;
  }
  // Merged into what the file holds now (a rename or refinement made meanwhile stays), and never
  // written into a folder that the recording has left.
  if (!(await stillParked(entry.id))) return true;
  await updateLocalTranscript(
    transcriptPath,
    (current) => {
      const segments = [...(Array.isArray(current.segments) ? (current.segments as TranscriptEntry[]) : []), ...added];
      segments.sort((a, b) => (a.start ?? 0) - (b.start ?? 0));
      return { segments, untranscribed: left };
    },
    { onlyExisting: true },
  );
  return left.length === 0;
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
