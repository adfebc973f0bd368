import { apiClient } from '../../../frame/session/api/apiClient';

export async function deleteRecording(id: string): Promise<void> {
  await apiClient.delete(`/database/recording/${encodeURIComponent(id)}`);
}
