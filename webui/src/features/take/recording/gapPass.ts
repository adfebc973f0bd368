// The stretches of a take that have no text are cut into pieces of about 300 s at quiet points and
// transcribed on this device, piece by piece. The audio comes from a sample source: the take in
// memory, or a WAV file on disk read a piece at a time, so a long recording is never whole in the page.
import { open } from '../../../shared/native/fs';
import { SAMPLE_RATE, wavBytes } from '../capture/pcm';
import type { TranscriptEntry } from '../../library/records/records';
import { readInto } from '../../saving/storage/fileReader';
import { OFFLINE_PROMPT, offlineTranscribe, offlineWarmup } from '../transcription/offlineEngine';
import { GAP_MIN_SAMPLES, PIECE_SAMPLES, PIECE_TOLERANCE_SAMPLES, quietCut, sliceSamples, type SampleRange } from '../transcription/pieces';

import type { Take } from './take';

export const OFFLINE_PROGRESS_MESSAGE = 'Transcribing on this device…';
export const WAV_HEADER_BYTES = 44;

/** Samples [start, end) of a recording, as one or more arrays in order (fewer at its end). */
export interface SampleSource {
  read(start: number, end: number): Promise<readonly Int16Array[]>;
}

export const memorySamples = (chunks: () => readonly Int16Array[]): SampleSource => ({
  read: async (start, end) => sliceSamples(chunks(), start, end),
});

/** A 16 kHz mono WAV file with the canonical header, read by handle. */
export const wavFileSamples = (path: string): SampleSource => ({
  async read(start, end) {
    const handle = await open(path, { read: true });
    try {
      await handle.seek(WAV_HEADER_BYTES + start * 2, 0);
      const bytes = new Uint8Array((end - start) * 2);
      const count = Math.floor((await readInto(handle, bytes)) / 2);
      const samples = new Int16Array(count);
      const view = new DataView(bytes.buffer, 0, count * 2);
      for (let i = 0; i < count; i++) samples[i] = view.getInt16(i * 2, true);
      return [samples];
    } finally {
      await handle.close().catch(() => undefined);
    }
  },
});

/** A stretch long enough to be worth the engine's time. */
export const worthAPass = (range: SampleRange) => range.end - range.start >= GAP_MIN_SAMPLES;

/**
 * The pieces the stretches are cut into; stretches shorter than a second are left. Only the
 * audio around each cut is read.
 */
export async function gapPieces(source: SampleSource, ranges: readonly SampleRange[]): Promise<SampleRange[]> {
  const pieces: SampleRange[] = [];
  for (const range of ranges) {
    if (!worthAPass(range)) continue;
    let cursor = range.start;
    while (range.end - cursor > PIECE_SAMPLES + PIECE_TOLERANCE_SAMPLES) {
      const target = cursor + PIECE_SAMPLES;
      const cut = quietCut(target, await source.read(target - PIECE_TOLERANCE_SAMPLES, target + PIECE_TOLERANCE_SAMPLES));
      pieces.push({ start: cursor, end: cut });
      cursor = cut;
    }
    pieces.push({ start: cursor, end: range.end });
  }
  return pieces;
}

/** One piece through the engine, its segments timed in the recording. */
export async function transcribePiece(source: SampleSource, piece: SampleRange): Promise<TranscriptEntry[]> {
  const wav = wavBytes(await source.read(piece.start, piece.end));
  return (await offlineTranscribe(wav, { offsetSeconds: piece.start / SAMPLE_RATE, prompt: OFFLINE_PROMPT })).segments;
}

export interface GapPassResult {
  added: TranscriptEntry[];
  /** Pieces the engine could not transcribe: they stay without text. */
  failed: SampleRange[];
}

export interface GapPassOptions {
  /** Told before each piece. */
  onPiece?: (index: number, count: number) => void;
  /** Asked before each piece; false ends the pass with no result. */
  goOn?: () => Promise<boolean>;
}

/** Every piece in turn; a piece that fails is noted and the pass goes on. Null when `goOn` ended it. */
export async function runGapPass(
  pieces: readonly SampleRange[],
  transcribe: (piece: SampleRange) => Promise<TranscriptEntry[]>,
  options: GapPassOptions = {},
): Promise<GapPassResult | null> {
  const result: GapPassResult = { added: [], failed: [] };
  for (const [index, piece] of pieces.entries()) {
    if (options.goOn && !(await options.goOn())) return null;
    options.onPiece?.(index, pieces.length);
    try {
      result.added.push(...(await transcribe(piece)));
    } catch (error) {
      result.failed.push(piece);
      console.error('[recording] offline pass failed for a piece of the recording:', error);
    }
  }
  return result;
}

/**
 * The stop-time pass of a take in memory: what it has no text for, through the engine. Null when
 * nothing was transcribed (nothing to do, an exit that leaves a live take's gaps for the next
 * start, an engine that cannot start); what has no text then is the take's `untranscribed`.
 */
export async function fillTakeGaps(
  take: Take,
  tailOnly: boolean,
  transcribe: (piece: SampleRange) => Promise<TranscriptEntry[]>,
  progress: (message: string | null) => void,
): Promise<GapPassResult | null> {
  await take.passes?.close();
  const ranges = take.stretchesToFill(tailOnly);
  if (tailOnly && !take.passes) {
    take.untranscribed = ranges;
    return null;
  }
  const pieces = await gapPieces(memorySamples(() => take.chunks), ranges);
  if (pieces.length === 0) return null;
  if (!take.passes) {
    try {
      await offlineWarmup();
    } catch (error) {
      console.error('[recording] offline model unavailable for the gap after the socket dropped:', error);
      take.untranscribed = ranges;
      return null;
    }
  }
  const result = await runGapPass(pieces, transcribe, {
    onPiece: (index, count) => progress(count === 1 ? OFFLINE_PROGRESS_MESSAGE : `${OFFLINE_PROGRESS_MESSAGE} (${index + 1}/${count})`),
  });
  progress(null);
  take.untranscribed = result?.failed ?? [];
  return result;
}
