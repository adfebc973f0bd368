import type { TranscriptEntry } from '../records/records';
import { previewText } from './contentFilters';

export interface MergedEntry {
  start?: number;
  end?: number;
  speaker?: string;
  text: string;
}

// A blank label is no speaker: transcripts uploaded without speakers carry "" in every segment,
// and joining those would make one paragraph of the whole transcript.
function labelOf(speaker: TranscriptEntry['speaker']): string | undefined {
  if (speaker === undefined || speaker === null) return undefined;
  const label = String(speaker);
  return label.trim() === '' ? undefined : label;
}

/** Consecutive segments of one present speaker become one entry; a segment without a speaker stands alone. */
export function mergeSpeakerTurns(segments: readonly TranscriptEntry[]): MergedEntry[] {
  const merged: MergedEntry[] = [];
  for (const segment of segments) {
    const speaker = labelOf(segment.speaker);
    const last = merged[merged.length - 1];
    if (last && speaker !== undefined && last.speaker !== undefined && last.speaker === speaker) {
      last.text = `${last.text} ${segment.text}`.trim();
      if (typeof segment.end === 'number') last.end = segment.end;
      continue;
    }
    const entry: MergedEntry = { text: segment.text };
    if (typeof segment.start === 'number') entry.start = segment.start;
    if (typeof segment.end === 'number') entry.end = segment.end;
    if (speaker !== undefined) entry.speaker = speaker;
    merged.push(entry);
  }
  return merged;
}

/** The first entry's text, cut as every card's preview is. */
export function transcriptPreview(entries: readonly MergedEntry[]): string {
  return previewText(entries[0]?.text ?? '');
}

/** One line per input segment (not per merged entry), an empty line between two. */
export function transcriptCopyText(segments: readonly TranscriptEntry[], hideSpeaker: boolean): string {
  return segments
    .map((segment) => {
      const speaker = labelOf(segment.speaker);
      return hideSpeaker || speaker === undefined ? segment.text : `${speaker}: ${segment.text}`;
    })
    .join('\n\n');
}
