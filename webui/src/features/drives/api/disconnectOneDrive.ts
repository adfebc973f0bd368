import { apiClient } from '../../../shared/session/api/apiClient';

export async function disconnectOneDrive(): Promise<void> {
  await apiClient.delete('/auth/onedrive/disconnect');
}
