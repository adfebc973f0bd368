import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';

export interface ActiveImportJob {
  job_id: string;
  status: string;
  [key: string]: unknown;
}

/** The import job the service still holds for this user, or null. */
export async function fetchActiveImportJob(): Promise<ActiveImportJob | null> {
  const response = await apiClient.get('/database/pre-recorded/active');
  const job = unwrapData<Partial<ActiveImportJob> | null>(response.data);
  return job && typeof job === 'object' && job.job_id ? (job as ActiveImportJob) : null;
}
