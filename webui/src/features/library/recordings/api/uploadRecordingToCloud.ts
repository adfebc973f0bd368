import { MultipartForm } from '../../../../shared/native/http';
import type { FileData } from '../../../../shared/native/multipart';
import { toSegmentTuple, type TranscriptEntry } from '../../records/records';
import type { CloudProvider } from '../../../saving/saving/saveDestination';
import { answerObject, field, readPayload, recordId } from '../../../../shared/session/utils/readAnswer';
import { postServiceForm } from './postServiceForm';

export { parseOrNull } from './postServiceForm';

export interface CloudUpload {
  recordingId: string;
  /** The audio: a recording on this computer goes by its path, read by the shell as it sends. */
  bytes: FileData;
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
}

export async function uploadRecordingToCloud(upload: CloudUpload): Promise<CloudUploadAnswer> {
  const form = new MultipartForm();
  form.appendFile('audio_file', upload.bytes, upload.fileName);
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

  return readPayload(answerObject({ id: field(recordId) }), await postServiceForm('/database/cloud/upload', form));
}
