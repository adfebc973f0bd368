import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';

export async function generateActionItems(transcriptText: string, language?: string): Promise<{ action_items?: string[] | null }> {
  const body: Record<string, unknown> = { transcript_text: transcriptText };
  if (language) body.language = language;
  const response = await apiClient.post('/agent/generate-action-items', body);
  return unwrapData<{ action_items?: string[] | null } | null>(response.data) ?? {};
}
