import { apiClient } from '../../../shared/session/api/apiClient';

export async function deleteAccount(): Promise<void> {
  await apiClient.delete('/auth/account');
}
