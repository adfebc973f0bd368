import { MultipartForm } from '../../../native/http';
import { postServiceForm } from '../../recordings/api/postServiceForm';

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
  return (await postServiceForm<{ job_id?: string }>('/database/pre-recorded/upload-chunked', form)).job_id;
}
