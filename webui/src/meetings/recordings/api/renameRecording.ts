import { apiClient } from '../../../frame/session/api/apiClient';

export async function renameRecording(id: string, fileName: string): Promise<void> {
  await apiClient.put(`/database/recording/${encodeURIComponent(id)}/rename`, { file_name: fileName });
}
