// The record shapes every meeting feature passes around, and the schemas that read them from a
// service answer: a key of the wrong shape reads as missing, so screens meet only these types.
import * as v from 'valibot';
import { field, listOf, numeric, recordId, texts } from '../../../shared/session/utils/readAnswer';

export interface UploadLocation {
  storage_type?: string;
  file_type?: string;
  file_id?: string;
}

export interface RecordingRecord {
  id: string | number;
  file_name?: string;
  file_tags?: string | string[];
  created_at?: string;
  duration?: number;
  file_location?: string;
  file_url?: string;
  transcript_location?: string;
  recording_type?: 'live' | 'pre-recorded';
  language?: string;
  original_language?: string;
  is_audio_file_deleted?: boolean;
  google_drive_file_id?: string;
  onedrive_file_id?: string;
  upload_locations?: unknown;
  target_cloud_provider?: string;
  pending_sync?: boolean;
}

/** One timed transcript piece as held in memory and written to local files. */
export interface TranscriptEntry {
  text: string;
  start?: number;
  end?: number;
  speaker?: string | null;
}

/** The wire form the service may answer with and every upload uses: [start, end, speaker, text]. */
export type SegmentTuple = [number, number, string, string];

/** A stretch of a recording in seconds. */
export interface TimeRange {
  start: number;
  end: number;
}

export interface TranscriptData {
  segments: Array<TranscriptEntry | SegmentTuple>;
  /** Stretches whose text was never made (the program ended first); a later pass fills them. */
  untranscribed?: TimeRange[];
  summary?: string | null;
  action_items?: string[] | null;
  summary_en?: string | null;
  action_items_en?: string[] | null;
  original_language?: string | null;
  is_refined?: boolean;
}

export const DEFAULT_TAGS: readonly string[] = Object.freeze([
  'Team',
  'Planning',
  'Client',
  'Weekly',
  '1:1',
  'Project',
  'Review',
]);

export const MAX_RECORDING_NAME_LENGTH = 50;

/** Tags as a record holds them: an array (parked saves) or ";"-joined text (the service). */
export function recordingTags(value: unknown): string[] {
  if (Array.isArray(value)) return value.filter((tag): tag is string => typeof tag === 'string' && tag !== '');
  if (typeof value === 'string') return value.split(';').filter((tag) => tag !== '');
  return [];
}

export function toSegmentTuple(entry: TranscriptEntry): SegmentTuple {
  return [entry.start ?? 0, entry.end ?? 0, entry.speaker == null ? '' : String(entry.speaker), entry.text];
}

const seconds = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);
const speakerLabel = (value: unknown) => (typeof value === 'string' || value === null ? value : undefined);

export function normalizeTranscript(value: unknown): TranscriptEntry[] {
  if (!Array.isArray(value)) return [];
  return value.map((element): TranscriptEntry => {
    if (Array.isArray(element)) {
      const [start, end, speaker, text] = element as unknown[];
      return {
        start: seconds(start),
        end: seconds(end),
        speaker: speakerLabel(speaker),
        text: typeof text === 'string' ? text : '',
      };
    }
    if (element !== null && typeof element === 'object' && typeof (element as TranscriptEntry).text === 'string') {
      const entry = element as Record<string, unknown>;
      // Times that are not numbers and a speaker that is not text would break whoever shows them.
      const bad = (['start', 'end'] as const).filter((key) => key in entry && seconds(entry[key]) === undefined);
      if ('speaker' in entry && speakerLabel(entry.speaker) === undefined) bad.push('speaker' as never);
      if (bad.length === 0) return element as TranscriptEntry;
      const kept = { ...entry };
      for (const key of bad) delete kept[key];
      return kept as unknown as TranscriptEntry;
    }
    return { text: '' };
  });
}

export function transcriptToText(entries: readonly TranscriptEntry[]): string {
  return entries
    .map((entry) => (entry.speaker !== undefined && entry.speaker !== null ? `${entry.speaker}: ${entry.text}` : entry.text))
    .join('\n');
}

const optionalText = field(v.string());
const optionalFlag = field(v.boolean());

/** One `RecordingRecord` of an answer; without an id it cannot be shown or opened. */
export const recordingRecordSchema = v.object({
  id: recordId,
  file_name: optionalText,
  file_tags: field(v.union([v.string(), texts])),
  created_at: optionalText,
  duration: field(numeric),
  file_location: optionalText,
  file_url: optionalText,
  transcript_location: optionalText,
  recording_type: field(v.picklist(['live', 'pre-recorded'])),
  language: optionalText,
  original_language: optionalText,
  is_audio_file_deleted: optionalFlag,
  google_drive_file_id: optionalText,
  onedrive_file_id: optionalText,
  upload_locations: field(
    listOf(v.object({ storage_type: optionalText, file_type: optionalText, file_id: optionalText })),
  ),
  target_cloud_provider: optionalText,
});

/** A list of records, each id once: the first of two records with one id is the one shown. */
export const recordingListSchema = listOf(recordingRecordSchema, (record) => String(record.id));

const nullableText = field(v.nullable(v.string()));
const nullableTexts = field(v.nullable(texts));

/** The transcript data of an answer; segments come out in object form. */
export const transcriptDataSchema = v.object({
  segments: v.optional(v.pipe(v.unknown(), v.transform(normalizeTranscript)), () => []),
  untranscribed: field(listOf(v.object({ start: v.pipe(v.number(), v.finite()), end: v.pipe(v.number(), v.finite()) }))),
  summary: nullableText,
  action_items: nullableTexts,
  summary_en: nullableText,
  action_items_en: nullableTexts,
  original_language: nullableText,
  is_refined: optionalFlag,
  isRefined: optionalFlag,
});
