import { apiClient } from '../../../shared/session/api/apiClient';
import { unwrapData } from '../../../shared/session/utils/unwrapData';

export async function requestRegistration(name: string, email: string): Promise<unknown> {
  const response = await apiClient.post('/database/register', { name, email });
  return unwrapData(response.data);
}
