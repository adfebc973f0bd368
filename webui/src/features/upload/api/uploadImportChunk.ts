import * as v from 'valibot';
import { MultipartForm } from '../../../shared/native/http';
import { answerObject, field, readPayload } from '../../../shared/session/utils/readAnswer';
import type { FileData } from '../../../shared/native/multipart';
import { postServiceForm } from '../../library/recordings/api/postServiceForm';

export interface ImportChunk {
  uploadId: string;
  chunkIndex: number;
  isLastChunk: boolean;
  /** A byte range of the picked file, read by the shell as it sends. */
  chunk: FileData;
}

/** One chunk; the last one's answer carries `combined_file_path`. An abort stops it in flight. */
export async function uploadImportChunk(upload: ImportChunk, signal?: AbortSignal): Promise<string | undefined> {
  const form = new MultipartForm();
  form.append('upload_id', upload.uploadId);
  form.append('chunk_index', String(upload.chunkIndex));
  form.append('is_last_chunk', upload.isLastChunk ? 'true' : 'false');
  form.append('skip_processing', 'true');
  form.appendFile('chunk_file', upload.chunk, 'chunk');
  return readPayload(answerObject({ combined_file_path: field(v.pipe(v.string(), v.nonEmpty())) }), await postServiceForm('/file/chunked/upload', form, { signal })).combined_file_path;
}
