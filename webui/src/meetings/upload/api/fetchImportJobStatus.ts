import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { servicePath } from '../../../frame/session/api/servicePath';

export interface ImportJobStatus {
  /** "complete", "failed", or any other text while the job runs. */
  status: string;
  duration_seconds?: number;
  /** Segments in either wire form. */
  transcript?: unknown;
  error_detail?: string | null;
}

export async function fetchImportJobStatus(jobId: string): Promise<ImportJobStatus> {
  const response = await apiClient.get(servicePath`/database/pre-recorded/${jobId}/status`);
  return unwrapData<ImportJobStatus>(response.data);
}
