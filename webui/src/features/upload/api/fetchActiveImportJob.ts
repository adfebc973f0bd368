import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer, recordId } from '../../../shared/session/utils/readAnswer';

export interface ActiveImportJob {
  job_id: string;
  status: string;
  [key: string]: unknown;
}

/** The import job the service still holds for this user, or null. */
export async function fetchActiveImportJob(): Promise<ActiveImportJob | null> {
  const response = await apiClient.get('/database/pre-recorded/active');
  // Anything but a job with an id and a status is no job to resume.
  const job = readAnswer(v.fallback(v.nullable(v.looseObject({ job_id: recordId, status: v.string() })), null), response.data);
  return job && { ...job, job_id: String(job.job_id) };
}
