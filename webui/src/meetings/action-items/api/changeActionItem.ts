import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { servicePath } from '../../../frame/session/api/servicePath';

const itemPath = (id: string | number, action: 'complete' | 'reopen') => servicePath`/action-items/${id}/${action}`;

export async function completeActionItem(id: string | number): Promise<unknown> {
  const response = await apiClient.post(itemPath(id, 'complete'), { completion_note: '' });
  return unwrapData(response.data);
}

export async function reopenActionItem(id: string | number): Promise<unknown> {
  const response = await apiClient.post(itemPath(id, 'reopen'), { reopen_reason: '' });
  return unwrapData(response.data);
}
