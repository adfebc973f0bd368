import { apiClient } from '../../../frame/session/api/apiClient';
import { servicePath } from '../../../frame/session/api/servicePath';

export async function deleteRecording(id: string): Promise<void> {
  await apiClient.delete(servicePath`/database/recording/${id}`);
}
