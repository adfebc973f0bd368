import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';

export interface TermsAcceptanceResult {
  tandc: boolean;
  tandc_ts: string | number | null;
}

export async function acceptTerms(): Promise<TermsAcceptanceResult> {
  const response = await apiClient.post('/database/accept-tandc', {});
  return readAnswer(
    v.object({ tandc: v.boolean(), tandc_ts: v.fallback(v.nullable(v.union([v.string(), v.number()])), null) }),
    response.data,
  );
}
