import * as v from 'valibot';
import { listOf } from '../../../../shared/session/utils/readAnswer';
import { meaningfulActionItems, meaningfulSummary } from '../../../library/cards/contentFilters';
import { normalizeTranscript, recordingTags, type TranscriptEntry } from '../../../library/records/records';
import { attachmentSchema, type RecordingAttachment } from '../../../library/recordings/api/fetchAttachments';

/** The answer behind a share link as this screen reads it; every key may be missing. */
export interface SharedRecording {
  title?: unknown;
  shared_by?: unknown;
  created_at?: unknown;
  duration?: unknown;
  file_tags?: unknown;
  audio_streaming_url?: unknown;
  file_url?: unknown;
  transcript?: unknown;
  summary?: unknown;
  action_items?: unknown;
  summary_en?: unknown;
  action_items_en?: unknown;
  transcript_data?: {
    segments?: unknown;
    transcript?: unknown;
    summary?: unknown;
    action_items?: unknown;
    summary_en?: unknown;
    action_items_en?: unknown;
  } | null;
  attachments?: unknown;
}

export interface SharedRecordingView {
  title: string;
  sharedBy: string | null;
  createdAt: unknown;
  duration: number;
  tags: string[];
  audioUrl: string | null;
  segments: TranscriptEntry[];
  summary: string | null;
  actionItems: string[];
  englishSummary: string | null;
  englishActionItems: string[] | null;
  speakers: string[];
  shownAttachments: RecordingAttachment[];
}

/** The first value that is present and not null. */
function first(...values: unknown[]): unknown {
  return values.find((value) => value !== undefined && value !== null);
}

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
const texts = (value: unknown) => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : null);

// Shared attachments are only looked at, never removed: one without an id is still shown.
const sharedAttachments = v.fallback(listOf(v.object({ ...attachmentSchema.entries, id: v.fallback(attachmentSchema.entries.id, '') })), () => []);

export function readSharedRecording(record: SharedRecording): SharedRecordingView {
  const data = record.transcript_data ?? {};
  const segments = normalizeTranscript(first(record.transcript, data.segments, data.transcript));
  const speakers: string[] = [];
  for (const { speaker } of segments) {
    if (typeof speaker === 'string' && speaker !== '' && !speakers.includes(speaker)) speakers.push(speaker);
  }
  const summary = first(record.summary, data.summary);
  const duration = Number(record.duration);
  return {
    title: text(record.title) ?? 'Shared Recording',
    sharedBy: text(record.shared_by),
    createdAt: record.created_at,
    duration: Number.isFinite(duration) && duration > 0 ? duration : 0,
    tags: recordingTags(record.file_tags),
    audioUrl: text(first(record.audio_streaming_url, record.file_url)),
    segments,
    summary: meaningfulSummary(summary),
    actionItems: meaningfulActionItems(texts(first(record.action_items, data.action_items))) ?? [],
    englishSummary: text(first(record.summary_en, data.summary_en)),
    englishActionItems: texts(first(record.action_items_en, data.action_items_en)),
    speakers,
    shownAttachments: v.parse(sharedAttachments, record.attachments),
  };
}

/** "—" for nothing and for what is neither text nor a number, a text that is no date as it is, else the day, short month and year in the system's locale. */
export function formatSharedDate(value: unknown): string {
  if ((typeof value !== 'string' && typeof value !== 'number') || value === '') return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return date.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}
