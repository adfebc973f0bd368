import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';

export interface SummaryAnswer {
  summary?: string | null;
  action_items?: string[] | null;
}

export async function generateSummary(transcriptText: string, language?: string): Promise<SummaryAnswer> {
  const body: Record<string, unknown> = { transcript_text: transcriptText };
  if (language) body.language = language;
  const response = await apiClient.post('/agent/generate-summary', body);
  return unwrapData<SummaryAnswer | null>(response.data) ?? {};
}
