import { apiClient } from '../../session/api/apiClient';
import { unwrapData } from '../../session/utils/unwrapData';
import type { User } from '../../session/types';

/** The user's current fields; the service nests its envelope here, hence two unwraps. */
export async function fetchUserData(): Promise<Partial<User>> {
  const response = await apiClient.get('/table/user_data');
  return unwrapData<Partial<User>>(unwrapData(response.data));
}
