import { apiClient } from '../../session/api/apiClient';
import { unwrapData } from '../../session/utils/unwrapData';

export interface TermsAcceptanceResult {
  tandc: boolean;
  tandc_ts: string | number | null;
}

export async function acceptTerms(): Promise<TermsAcceptanceResult> {
  const response = await apiClient.post('/database/accept-tandc', {});
  return unwrapData<TermsAcceptanceResult>(response.data);
}
