import { apiClient } from '../../../../shared/session/api/apiClient';
import { unwrapData } from '../../../../shared/session/utils/unwrapData';

/** Tells the service a recording's live session began; never rejects. */
export async function registerStreamingSession(recordingId: string): Promise<unknown> {
  try {
    const response = await apiClient.post('/deepgram/session', { meeting_id: recordingId });
    return unwrapData(response.data);
  } catch {
    return null;
  }
}
