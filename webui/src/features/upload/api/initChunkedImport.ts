import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';

export interface ChunkedImportPlan {
  totalChunks: number;
  totalSizeBytes: number;
  fileExtension: string;
  originalFilename: string;
  language?: string;
}

/** Opens a chunked upload on the service; answers its `upload_id`. */
export async function initChunkedImport(plan: ChunkedImportPlan): Promise<string> {
  const response = await apiClient.post('/file/chunked/init', {
    total_chunks: plan.totalChunks,
    total_size_bytes: plan.totalSizeBytes,
    file_extension: plan.fileExtension,
    original_filename: plan.originalFilename,
    language: plan.language || 'english',
    purpose: 'prerecorded',
  });
  return readAnswer(v.object({ upload_id: v.pipe(v.string(), v.nonEmpty()) }), response.data).upload_id;
}
