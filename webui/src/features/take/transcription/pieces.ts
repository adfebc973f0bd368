// Where the audio that the live service never heard is cut into pieces for the on-device engine,
// and how their segments join the transcript. Pure functions over the recorded chunks.
import type { TranscriptEntry } from '../../library/records/records';
import { SAMPLE_RATE } from '../capture/pcm';

/** Sample indices into the recording, end exclusive; index / 16,000 is recording time. */
export interface SampleRange {
  start: number;
  end: number;
}

export const GAP_MIN_SAMPLES = 16_000;
export const PIECE_SAMPLES = 4_800_000;
export const PIECE_TOLERANCE_SAMPLES = 80_000;
export const QUIET_WINDOW_SAMPLES = 3_200;

/** Views into the chunks covering exactly [start, end), in order, without copying. */
export function sliceSamples(chunks: readonly Int16Array[], start: number, end: number): Int16Array[] {
  const views: Int16Array[] = [];
  let offset = 0;
  for (const chunk of chunks) {
    const chunkEnd = offset + chunk.length;
    if (offset >= end) break;
    if (chunkEnd > start) {
      views.push(chunk.subarray(Math.max(0, start - offset), Math.min(chunk.length, end - offset)));
    }
    offset = chunkEnd;
  }
  return views;
}

/** Offset of the lowest-energy whole window; the earliest wins a tie. */
export function findQuietestWindow(chunks: readonly Int16Array[], windowLength: number): number {
  let n = 0;
  for (const chunk of chunks) n += chunk.length;
  if (n <= windowLength) return 0;
  const samples = new Int16Array(n);
  let at = 0;
  for (const chunk of chunks) {
    samples.set(chunk, at);
    at += chunk.length;
  }
  let best = 0;
  let bestEnergy = Infinity;
  for (let d = 0; d + windowLength <= n; d += windowLength) {
    let energy = 0;
    for (let i = d; i < d + windowLength; i++) energy += samples[i] * samples[i];
    if (energy < bestEnergy) {
      bestEnergy = energy;
      best = d;
    }
  }
  return best;
}

/** Where a piece aiming at `target` ends: where the quietest 0.2 s of the audio around it begins. */
export function quietCut(target: number, around: readonly Int16Array[]): number {
  return target - PIECE_TOLERANCE_SAMPLES + findQuietestWindow(around, QUIET_WINDOW_SAMPLES);
}

/** Pieces of about 300 s, each ending where the quietest 0.2 s near its 300 s mark begins. */
export function splitRangeAtQuietPoints(chunks: readonly Int16Array[], range: SampleRange): SampleRange[] {
  const pieces: SampleRange[] = [];
  let cursor = range.start;
  while (range.end - cursor > PIECE_SAMPLES + PIECE_TOLERANCE_SAMPLES) {
    const target = cursor + PIECE_SAMPLES;
    const cut = quietCut(target, sliceSamples(chunks, target - PIECE_TOLERANCE_SAMPLES, target + PIECE_TOLERANCE_SAMPLES));
    pieces.push({ start: cursor, end: cut });
    cursor = cut;
  }
  pieces.push({ start: cursor, end: range.end });
  return pieces;
}

/**
 * The transcript after the stop-time pass: every segment not from an on-device live pass, plus
 * live-pass segments inside pieces that failed, plus the new segments, stably sorted by start.
 */
export function mergeByStart(
  current: readonly TranscriptEntry[],
  livePassSegments: ReadonlySet<TranscriptEntry>,
  failedPieces: readonly SampleRange[],
  added: readonly TranscriptEntry[],
): TranscriptEntry[] {
  const insideFailed = (segment: TranscriptEntry) => {
    const at = (segment.start ?? 0) * SAMPLE_RATE;
    return failedPieces.some((piece) => at >= piece.start && at < piece.end);
  };
  const kept = current.filter((segment) => !livePassSegments.has(segment) || insideFailed(segment));
  return [...kept, ...added].sort((a, b) => (a.start ?? 0) - (b.start ?? 0));
}
