import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';

/** The provider's authorisation page, which the caller opens in the system browser. */
export async function authorizeOneDrive(): Promise<{ authorization_url: string }> {
  const response = await apiClient.get('/auth/onedrive/authorize');
  return unwrapData<{ authorization_url: string }>(response.data);
}
