import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { servicePath } from '../../../shared/session/api/servicePath';
import { field, numeric, readAnswer } from '../../../shared/session/utils/readAnswer';

export interface ImportJobStatus {
  /** "complete", "failed", or any other text while the job runs. */
  status: string;
  duration_seconds?: number;
  /** Segments in either wire form. */
  transcript?: unknown;
  error_detail?: string | null;
}

const statusSchema = v.object({
  status: v.string(),
  duration_seconds: field(numeric),
  transcript: v.optional(v.unknown()),
  error_detail: field(v.nullable(v.string())),
});

export async function fetchImportJobStatus(jobId: string): Promise<ImportJobStatus> {
  const response = await apiClient.get(servicePath`/database/pre-recorded/${jobId}/status`);
  return readAnswer(statusSchema, response.data);
}
