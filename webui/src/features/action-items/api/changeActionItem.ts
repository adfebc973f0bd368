import { apiClient } from '../../../shared/session/api/apiClient';
import { unwrapData } from '../../../shared/session/utils/unwrapData';
import { servicePath } from '../../../shared/session/api/servicePath';

const itemPath = (id: string | number, action: 'complete' | 'reopen') => servicePath`/action-items/${id}/${action}`;

export async function completeActionItem(id: string | number): Promise<unknown> {
  const response = await apiClient.post(itemPath(id, 'complete'), { completion_note: '' });
  return unwrapData(response.data);
}

export async function reopenActionItem(id: string | number): Promise<unknown> {
  const response = await apiClient.post(itemPath(id, 'reopen'), { reopen_reason: '' });
  return unwrapData(response.data);
}
