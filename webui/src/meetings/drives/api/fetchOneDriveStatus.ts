import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { driveKeys, type DriveStatus } from './keys';

export async function fetchOneDriveStatus(): Promise<DriveStatus> {
  const response = await apiClient.get('/auth/onedrive/status');
  return unwrapData<DriveStatus>(response.data);
}

export const oneDriveStatusQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.status('onedrive'), queryFn: fetchOneDriveStatus });

export function useOneDriveStatus(enabled = true) {
  return useQuery({ ...oneDriveStatusQueryOptions(), enabled });
}
