import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { readAnswer } from '../../../frame/session/utils/readAnswer';
import { driveKeys, driveStatusSchema, type DriveStatus } from './keys';

export async function fetchGoogleDriveStatus(): Promise<DriveStatus> {
  const response = await apiClient.get('/auth/google/status');
  return readAnswer(driveStatusSchema, response.data);
}

export const googleDriveStatusQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.status('google'), queryFn: fetchGoogleDriveStatus });

export function useGoogleDriveStatus(enabled = true) {
  return useQuery({ ...googleDriveStatusQueryOptions(), enabled });
}
