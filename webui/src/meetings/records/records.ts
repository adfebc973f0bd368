// The record shapes every meeting feature passes around. Plain JSON: readers tolerate missing
// keys and never check a schema.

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

export function normalizeTranscript(value: unknown): TranscriptEntry[] {
  if (!Array.isArray(value)) return [];
  return value.map((element): TranscriptEntry => {
    if (Array.isArray(element)) {
      const [start, end, speaker, text] = element as unknown[];
      return {
        start: start as number,
        end: end as number,
        speaker: speaker as string | null,
        text: typeof text === 'string' ? text : '',
      };
    }
    if (element !== null && typeof element === 'object' && typeof (element as TranscriptEntry).text === 'string') {
      return element as TranscriptEntry;
    }
    return { text: '' };
  });
}

export function transcriptToText(entries: readonly TranscriptEntry[]): string {
  return entries
    .map((entry) => (entry.speaker !== undefined && entry.speaker !== null ? `${entry.speaker}: ${entry.text}` : entry.text))
    .join('\n');
}
