import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';

/** The provider's authorisation page, which the caller opens in the system browser. */
export async function authorizeGoogleDrive(): Promise<{ authorization_url: string }> {
  const response = await apiClient.get('/auth/google/authorize');
  return readAnswer(v.object({ authorization_url: v.pipe(v.string(), v.nonEmpty()) }), response.data);
}
