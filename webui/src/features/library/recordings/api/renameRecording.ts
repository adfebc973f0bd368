import { apiClient } from '../../../../shared/session/api/apiClient';
import { servicePath } from '../../../../shared/session/api/servicePath';

export async function renameRecording(id: string, fileName: string): Promise<void> {
  await apiClient.put(servicePath`/database/recording/${id}/rename`, { file_name: fileName });
}
