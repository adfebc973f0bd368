import { apiClient } from '../../../frame/session/api/apiClient';
import { servicePath } from '../../../frame/session/api/servicePath';

export async function deleteAttachment(recordingId: string, attachmentId: string): Promise<void> {
  await apiClient.delete(
    servicePath`/database/recording/${recordingId}/attachments/${attachmentId}`,
  );
}
