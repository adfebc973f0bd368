import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer, texts } from '../../../shared/session/utils/readAnswer';

export const TRANSLATE_TIMEOUT_MS = 180_000;

export interface TranslationResult {
  summary_en: string | null;
  action_items_en: string[] | null;
  original_language: string | null;
}

const orNull = <S extends v.GenericSchema>(schema: S) => v.fallback(v.nullable(schema), null);

const translationSchema = v.object({
  summary_en: orNull(v.string()),
  action_items_en: orNull(texts),
  original_language: orNull(v.string()),
});

export async function translateToEnglish(summary?: string | null, actionItems?: readonly string[] | null): Promise<TranslationResult> {
  const response = await apiClient.post(
    '/agent/translate',
    { summary: summary ?? '', action_items: actionItems ?? [] },
    { timeout: TRANSLATE_TIMEOUT_MS },
  );
  return readAnswer(translationSchema, response.data);
}
