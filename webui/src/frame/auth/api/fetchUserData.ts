import { apiClient } from '../../session/api/apiClient';
import { readAnswer } from '../../session/utils/readAnswer';
import { unwrapData } from '../../session/utils/unwrapData';
import { userFieldsSchema, type User } from '../../session/types';

/** The user's current fields; the service nests its envelope here, hence two unwraps. */
export async function fetchUserData(): Promise<Partial<User>> {
  const response = await apiClient.get('/table/user_data');
  return readAnswer(userFieldsSchema, unwrapData(response.data)) as Partial<User>;
}
