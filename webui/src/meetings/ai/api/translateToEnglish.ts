import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';

export const TRANSLATE_TIMEOUT_MS = 180_000;

export interface TranslationResult {
  summary_en: string | null;
  action_items_en: string[] | null;
  original_language: string | null;
}

export async function translateToEnglish(summary?: string | null, actionItems?: readonly string[] | null): Promise<TranslationResult> {
  const response = await apiClient.post(
    '/agent/translate',
    { summary: summary ?? '', action_items: actionItems ?? [] },
    { timeout: TRANSLATE_TIMEOUT_MS },
  );
  return unwrapData<TranslationResult>(response.data);
}
