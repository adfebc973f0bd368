import { MultipartForm } from '../../../shared/native/http';
import { answerObject, field, readPayload, recordId } from '../../../shared/session/utils/readAnswer';
import type { FileData } from '../../../shared/native/multipart';
import { postServiceForm } from '../../library/recordings/api/postServiceForm';

export interface ImportFileUpload {
  bytes: FileData;
  fileName: string;
  language?: string;
}

/** A file of at most the chunking threshold, in one request; answers the new job's `job_id`. */
export async function uploadImportFile(upload: ImportFileUpload): Promise<string | undefined> {
  const form = new MultipartForm();
  form.appendFile('audio_file', upload.bytes, upload.fileName);
  form.append('file_name', upload.fileName);
  form.append('language', upload.language || 'english');
  form.append('idempotency_key', crypto.randomUUID());
  const { job_id: jobId } = readPayload(answerObject({ job_id: field(recordId) }), await postServiceForm('/database/pre-recorded/upload', form));
  return jobId === undefined ? undefined : String(jobId);
}
