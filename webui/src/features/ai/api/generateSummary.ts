import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { field, readAnswer, texts } from '../../../shared/session/utils/readAnswer';

export interface SummaryAnswer {
  summary?: string | null;
  action_items?: string[] | null;
}

/** A summary answer; either part may be missing, and an answer with neither reads as empty. */
export const summaryAnswerSchema = v.fallback(
  v.object({ summary: field(v.nullable(v.string())), action_items: field(v.nullable(texts)) }),
  () => ({}),
);

export async function generateSummary(transcriptText: string, language?: string): Promise<SummaryAnswer> {
  const body: Record<string, unknown> = { transcript_text: transcriptText };
  if (language) body.language = language;
  const response = await apiClient.post('/agent/generate-summary', body);
  return readAnswer(summaryAnswerSchema, response.data);
}
