import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import type { SegmentTuple, TranscriptEntry } from '../../records/records';
import { servicePath } from '../../../frame/session/api/servicePath';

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
  return unwrapData<{ job_id: string }>(response.data);
}

/** A failed job is an answer, not an error: its status is "failed" with an error_detail. */
export async function fetchRefinementJob(jobId: string): Promise<RefinementJob> {
  const response = await apiClient.get(servicePath`/diarize/jobs/${jobId}`);
  return unwrapData<RefinementJob>(response.data);
}

export async function ackRefinementJob(jobId: string): Promise<void> {
  await apiClient.post(servicePath`/diarize/jobs/${jobId}/ack`, {});
}

/** Whether a polled job has ended; any status but these two counts as still running. */
export function isRefinementFinished(status: string): boolean {
  return status === 'complete' || status === 'failed';
}
