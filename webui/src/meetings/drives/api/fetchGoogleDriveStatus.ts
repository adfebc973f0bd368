import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { driveKeys, type DriveStatus } from './keys';

export async function fetchGoogleDriveStatus(): Promise<DriveStatus> {
  const response = await apiClient.get('/auth/google/status');
  return unwrapData<DriveStatus>(response.data);
}

export const googleDriveStatusQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.status('google'), queryFn: fetchGoogleDriveStatus });

export function useGoogleDriveStatus(enabled = true) {
  return useQuery({ ...googleDriveStatusQueryOptions(), enabled });
}
