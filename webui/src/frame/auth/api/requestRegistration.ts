import { apiClient } from '../../session/api/apiClient';
import { unwrapData } from '../../session/utils/unwrapData';

export async function requestRegistration(name: string, email: string): Promise<unknown> {
  const response = await apiClient.post('/database/register', { name, email });
  return unwrapData(response.data);
}
