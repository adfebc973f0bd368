import { apiBaseUrl } from '../../../frame/config';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { fetch as shellFetch } from '../../../native/http';
import { toSegmentTuple, type TranscriptEntry } from '../../records/records';
import type { CloudProvider } from '../../saving/saveDestination';
import { fileOf } from '../utils/blobOf';
import { bearerHeaders } from './bearerHeaders';
import { PreRecordedHttpError } from './preRecordedHttpError';

export interface CloudUpload {
  recordingId: string;
  /** The audio; a long local recording comes as a Blob read from its file in pieces. */
  bytes: Uint8Array | Blob;
  fileName: string;
  title: string;
  tags: readonly string[];
  durationSeconds: number;
  segments: readonly TranscriptEntry[];
  summary?: string | null;
  actionItems?: string[] | null;
  recordingType: 'live' | 'pre-recorded';
  preRecordedJobId?: string;
  language?: string;
  cloudProvider?: CloudProvider;
}

export interface CloudUploadAnswer {
  id?: string | number;
  [key: string]: unknown;
}

export async function uploadRecordingToCloud(upload: CloudUpload): Promise<CloudUploadAnswer> {
  const form = new FormData();
  form.append('audio_file', fileOf(upload.bytes, upload.fileName));
  form.append('file_name', upload.title);
  form.append('file_tags', upload.tags.join(';'));
  form.append('cloud_provider', upload.cloudProvider ?? 's3');
  form.append(
    'transcript_data',
    JSON.stringify({
      segments: upload.segments.map(toSegmentTuple),
      summary: upload.summary ?? null,
      action_items: upload.actionItems ?? null,
    }),
  );
  form.append('duration', String(upload.durationSeconds));
  form.append('language', upload.language || 'english');
  // The recording keeps its identity across retries through existing_recording_id; the key is new on every call.
  form.append('idempotency_key', crypto.randomUUID());
  form.append('existing_recording_id', upload.recordingId);
  form.append('recording_type', upload.recordingType);
  if (upload.preRecordedJobId) form.append('pre_recorded_job_id', upload.preRecordedJobId);

  const response = await shellFetch(`${apiBaseUrl}/database/cloud/upload`, {
    method: 'POST',
    headers: bearerHeaders(),
    body: form,
  });
  const text = await response.text();
  if (!response.ok) {
    // A proxy's error page (413, 502) is still an answer: its status decides whether the
    // service refused the upload or is only out for now, so the queue neither loops on it nor drops it.
    throw new PreRecordedHttpError(response.status, parseOrNull(text), response.headers.get('retry-after'));
  }
  return unwrapData<CloudUploadAnswer>(JSON.parse(text)) ?? {};
}

export function parseOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
