import { apiClient } from '../../../frame/session/api/apiClient';
import { servicePath } from '../../../frame/session/api/servicePath';

export async function renameRecording(id: string, fileName: string): Promise<void> {
  await apiClient.put(servicePath`/database/recording/${id}/rename`, { file_name: fileName });
}
