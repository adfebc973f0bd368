import { apiClient } from '../../../../shared/session/api/apiClient';
import { servicePath } from '../../../../shared/session/api/servicePath';

export async function deleteAttachment(recordingId: string, attachmentId: string): Promise<void> {
  await apiClient.delete(
    servicePath`/database/recording/${recordingId}/attachments/${attachmentId}`,
  );
}
