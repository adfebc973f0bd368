import { apiClient } from '../../../shared/session/api/apiClient';

export async function updateUserName(name: string): Promise<void> {
  await apiClient.post('/database/update/user-details', { name });
}
