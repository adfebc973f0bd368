import { apiClient } from '../../../shared/session/api/apiClient';

export async function disconnectGoogleDrive(): Promise<void> {
  await apiClient.delete('/auth/google/disconnect');
}
