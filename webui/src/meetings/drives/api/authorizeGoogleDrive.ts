import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';

/** The provider's authorisation page, which the caller opens in the system browser. */
export async function authorizeGoogleDrive(): Promise<{ authorization_url: string }> {
  const response = await apiClient.get('/auth/google/authorize');
  return unwrapData<{ authorization_url: string }>(response.data);
}
