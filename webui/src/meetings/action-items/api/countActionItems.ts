import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';

/** The service's total of action items in one bucket (Home asks for "pending"). */
export async function countActionItems(bucket: string, userIds?: readonly string[]): Promise<number> {
  const query = new URLSearchParams({ bucket, page: '1', limit: '1' });
  if (userIds && userIds.length > 0) query.set('user_ids', userIds.join(','));
  const response = await apiClient.get(`/action-items?${query.toString()}`);
  const answer = unwrapData<{ pagination?: { total_items?: number } } | null>(response.data);
  return answer?.pagination?.total_items ?? 0;
}
