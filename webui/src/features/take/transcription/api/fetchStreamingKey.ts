import { apiClient } from '../../../../shared/session/api/apiClient';
import { unwrapData } from '../../../../shared/session/utils/unwrapData';

/** A short-lived key for the live speech service; fetched for every connection, never kept. */
export async function fetchStreamingKey(): Promise<string> {
  const response = await apiClient.get('/deepgram/token');
  const key = unwrapData<{ key?: unknown } | null>(response.data)?.key;
  if (typeof key !== 'string' || key === '') throw new Error('the service answered without a streaming key');
  return key;
}
