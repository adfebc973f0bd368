import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';
import { driveStatusSchema, type DriveStatus } from './keys';

export async function fetchGoogleDriveStatus(): Promise<DriveStatus> {
  const response = await apiClient.get('/auth/google/status');
  return readAnswer(driveStatusSchema, response.data);
}
