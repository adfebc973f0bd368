import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';
import { summaryAnswerSchema } from './generateSummary';

export async function generateActionItems(transcriptText: string, language?: string): Promise<{ action_items?: string[] | null }> {
  const body: Record<string, unknown> = { transcript_text: transcriptText };
  if (language) body.language = language;
  const response = await apiClient.post('/agent/generate-action-items', body);
  return { action_items: readAnswer(summaryAnswerSchema, response.data).action_items };
}
