import { apiClient } from '../../../../shared/session/api/apiClient';
import { servicePath } from '../../../../shared/session/api/servicePath';

export async function deleteRecordingAudio(id: string): Promise<void> {
  await apiClient.delete(servicePath`/database/recording/${id}/audio`);
}
