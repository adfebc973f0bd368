import { apiClient } from '../../../frame/session/api/apiClient';

export async function deleteAttachment(recordingId: string, attachmentId: string): Promise<void> {
  await apiClient.delete(
    `/database/recording/${encodeURIComponent(recordingId)}/attachments/${encodeURIComponent(attachmentId)}`,
  );
}
