import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { servicePath } from '../../../shared/session/api/servicePath';
import { field, readAnswer, recordId, texts } from '../../../shared/session/utils/readAnswer';
import { normalizeTranscript, type SegmentTuple, type TranscriptEntry } from '../../library/records/records';

export type RefinementStatus = 'queued' | 'diarizing' | 'summarizing' | 'translating' | 'complete' | 'failed';

export interface RefinementJob {
  status: RefinementStatus | string;
  error_detail?: string | null;
  segments?: Array<TranscriptEntry | SegmentTuple> | null;
  summary_regenerated?: boolean;
  summary?: string | null;
  action_items?: string[] | null;
  summary_en?: string | null;
  action_items_en?: string[] | null;
  original_language?: string | null;
}

const nullableText = field(v.nullable(v.string()));

// A job without a status cannot be followed; every other key reads as missing when it is unreadable.
const jobSchema = v.object({
  status: v.string(),
  error_detail: nullableText,
  segments: field(v.nullable(v.pipe(v.array(v.unknown()), v.transform((items: unknown[]) => normalizeTranscript(items))))),
  summary_regenerated: field(v.boolean()),
  summary: nullableText,
  action_items: field(v.nullable(texts)),
  summary_en: nullableText,
  action_items_en: field(v.nullable(texts)),
  original_language: nullableText,
});

export interface RefinementStart {
  uniqueFilename: string;
  recordingId: string;
  fileName?: string;
  contentLanguage?: string;
}

export async function startRefinementJob({ uniqueFilename, recordingId, fileName, contentLanguage }: RefinementStart): Promise<{ job_id: string }> {
  const body: Record<string, unknown> = { unique_filename: uniqueFilename, recording_id: recordingId, write_summary: true };
  if (fileName) body.file_name = fileName;
  if (contentLanguage) body.content_language = contentLanguage;
  // Every start is a new job on the service.
  body.idempotency_key = `refine-${recordingId}-${Date.now()}`;
  const response = await apiClient.post('/diarize/jobs', body);
  return { job_id: String(readAnswer(v.object({ job_id: recordId }), response.data).job_id) };
}

/** A failed job is an answer, not an error: its status is "failed" with an error_detail. */
export async function fetchRefinementJob(jobId: string): Promise<RefinementJob> {
  const response = await apiClient.get(servicePath`/diarize/jobs/${jobId}`);
  return readAnswer(jobSchema, response.data);
}

export async function ackRefinementJob(jobId: string): Promise<void> {
  await apiClient.post(servicePath`/diarize/jobs/${jobId}/ack`, {});
}

/** Whether a polled job has ended; any status but these two counts as still running. */
export function isRefinementFinished(status: string): boolean {
  return status === 'complete' || status === 'failed';
}
