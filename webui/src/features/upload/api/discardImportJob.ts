import { apiClient } from '../../../shared/session/api/apiClient';
import { servicePath } from '../../../shared/session/api/servicePath';

/**
 * `token` speaks for the user who started the import when the job comes back after they signed
 * out; while someone is signed in, the client sends their own token instead.
 */
export async function discardImportJob(jobId: string, token?: string | null): Promise<void> {
  const headers = token ? { Authorization: `Bearer ${token}` } : undefined;
  await apiClient.post(servicePath`/database/pre-recorded/${jobId}/discard`, {}, { headers });
}
