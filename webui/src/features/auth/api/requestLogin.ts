import { apiClient } from '../../../shared/session/api/apiClient';
import { unwrapData } from '../../../shared/session/utils/unwrapData';

export type CodePurpose = 'login' | 'signup';

/** Asks the service to mail a one-time code for signing in. */
export async function requestLogin(email: string): Promise<unknown> {
  const response = await apiClient.post('/database/login', { email });
  return unwrapData(response.data);
}
