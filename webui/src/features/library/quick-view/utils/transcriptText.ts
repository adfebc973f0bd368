// The quick view's reading of a recording's transcript: times, speakers, and the text file.
import type { RecordingRecord, TranscriptEntry } from '../../records/records';

/** Whole minutes and floored two-digit seconds (65.9 reads 1:05, 3,600 reads 60:00); nothing when absent. */
export function formatSegmentTime(seconds: number | null | undefined): string | undefined {
  if (seconds === undefined || seconds === null || !Number.isFinite(seconds)) return undefined;
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

const hasSpeaker = (entry: TranscriptEntry) => typeof entry.speaker === 'string' && entry.speaker !== '';
const hasStart = (entry: TranscriptEntry) => typeof entry.start === 'number' && Number.isFinite(entry.start);

/** The distinct non-empty speaker labels, in order of first appearance. */
export function speakersOf(segments: readonly TranscriptEntry[]): string[] {
  return [...new Set(segments.filter(hasSpeaker).map((entry) => entry.speaker as string))];
}

/** A line per segment under a two-line head: "Recording: …", "Date: …" and an empty line. */
export function transcriptFileText(record: RecordingRecord | undefined, segments: readonly TranscriptEntry[]): string {
  const date = record?.created_at ? new Date(record.created_at) : null;
  const day = date && !Number.isNaN(date.getTime()) ? date.toLocaleDateString() : '';
  const lines = segments.map((entry) => {
    const who = hasSpeaker(entry) ? `${entry.speaker} ` : '';
    const when = hasStart(entry) ? `[${formatSegmentTime(entry.start)}]` : '';
    return `${who}${when}: ${entry.text}\n`;
  });
  return `Recording: ${record?.file_name ?? ''}\nDate: ${day}\n\n${lines.join('')}`;
}
