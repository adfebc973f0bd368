// Stretches a take ended without text for (the program quit or ended while they were being
// transcribed) are transcribed on this device at the next start, into the parked transcript.
import { SAMPLE_RATE, wavBytes } from '../capture/pcm';
import type { TimeRange, TranscriptEntry } from '../records/records';
import { confinedRecordingPath } from '../recordings/utils/confinedPath';
import { loggableError } from '../recordings/utils/loggableError';
import { readLocalAudio, readLocalTranscript, updateLocalTranscript } from '../storage/localRecordingStorage';
import { readPendingEntries } from '../sync/pendingSync';
import type { PendingSyncEntry } from '../sync/pendingSyncEntry';
import { OFFLINE_PROMPT, offlineTranscribe, offlineWarmup } from '../transcription/offlineEngine';
import { GAP_MIN_SAMPLES, sliceSamples, splitRangeAtQuietPoints } from '../transcription/pieces';

const LOG = '[recording]';
const WAV_HEADER_BYTES = 44;

function samplesOf(wav: Uint8Array): Int16Array {
  const count = Math.max(0, Math.floor((wav.length - WAV_HEADER_BYTES) / 2));
  const samples = new Int16Array(count);
  const view = new DataView(wav.buffer, wav.byteOffset + WAV_HEADER_BYTES, count * 2);
  for (let i = 0; i < count; i++) samples[i] = view.getInt16(i * 2, true);
  return samples;
}

async function fillEntry(entry: PendingSyncEntry, warmUp: () => Promise<void>): Promise<void> {
  const transcriptPath = await confinedRecordingPath(entry.transcriptPath, entry.userId, entry.id);
  if (!transcriptPath) return;
  const transcript = (await readLocalTranscript(transcriptPath)) as { segments?: unknown; untranscribed?: unknown } | null;
  const gaps = Array.isArray(transcript?.untranscribed) ? (transcript.untranscribed as TimeRange[]) : [];
  if (gaps.length === 0) return;
  const audio = await readLocalAudio(await confinedRecordingPath(entry.audioPath, entry.userId, entry.id));
  if (!audio) return;
  await warmUp();
  const chunks = [samplesOf(audio)];
  const added: TranscriptEntry[] = [];
  const left: TimeRange[] = [];
  for (const gap of gaps) {
    const range = { start: Math.round(gap.start * SAMPLE_RATE), end: Math.min(Math.round(gap.end * SAMPLE_RATE), chunks[0].length) };
    if (range.end - range.start < GAP_MIN_SAMPLES) continue;
    for (const piece of splitRangeAtQuietPoints(chunks, range)) {
      try {
        const wav = wavBytes(sliceSamples(chunks, piece.start, piece.end));
        added.push(...(await offlineTranscribe(wav, { offsetSeconds: piece.start / SAMPLE_RATE, prompt: OFFLINE_PROMPT })).segments);
      } catch (error) {
        left.push({ start: piece.start / SAMPLE_RATE, end: piece.end / SAMPLE_RATE });
        console.warn(`${LOG} a piece of a parked recording could not be transcribed:`, loggableError(error));
      }
    }
  }
  const segments = [...(Array.isArray(transcript?.segments) ? (transcript.segments as TranscriptEntry[]) : []), ...added];
  segments.sort((a, b) => (a.start ?? 0) - (b.start ?? 0));
  await updateLocalTranscript(transcriptPath, { segments, untranscribed: left });
}

/** Fills the parked recordings' untranscribed stretches; never rejects. */
export async function fillParkedGaps(): Promise<void> {
  try {
    let warming: Promise<void> | null = null;
    const warmUp = () => (warming ??= offlineWarmup());
    for (const entry of await readPendingEntries()) await fillEntry(entry, warmUp);
  } catch (error) {
    console.warn(`${LOG} the untranscribed stretches of parked recordings wait for another start:`, loggableError(error));
  }
}
