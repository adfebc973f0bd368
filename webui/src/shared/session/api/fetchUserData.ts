import { apiClient } from './apiClient';
import { readAnswer } from '../utils/readAnswer';
import { unwrapData } from '../utils/unwrapData';
import { userFieldsSchema, type User } from '../types';

/** The user's current fields; the service nests its envelope here, hence two unwraps. */
export async function fetchUserData(): Promise<Partial<User>> {
  const response = await apiClient.get('/table/user_data');
  return readAnswer(userFieldsSchema, unwrapData(response.data)) as Partial<User>;
}
