import { MultipartForm } from '../../../shared/native/http';
import { answerObject, field, readPayload, recordId } from '../../../shared/session/utils/readAnswer';
import { postServiceForm } from '../../library/recordings/api/postServiceForm';

export interface ChunkedImportFinish {
  combinedFilePath: string;
  fileName: string;
  language?: string;
}

/** Turns the combined chunks into an import job; answers its `job_id`. */
export async function finishChunkedImport(finish: ChunkedImportFinish): Promise<string | undefined> {
  const form = new MultipartForm();
  form.append('combined_file_path', finish.combinedFilePath);
  form.append('file_name', finish.fileName);
  form.append('language', finish.language || 'english');
  form.append('idempotency_key', crypto.randomUUID());
  const { job_id: jobId } = readPayload(answerObject({ job_id: field(recordId) }), await postServiceForm('/database/pre-recorded/upload-chunked', form));
  return jobId === undefined ? undefined : String(jobId);
}
