import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { readAnswer } from '../../../frame/session/utils/readAnswer';
import { driveKeys, driveStatusSchema, type DriveStatus } from './keys';

export async function fetchOneDriveStatus(): Promise<DriveStatus> {
  const response = await apiClient.get('/auth/onedrive/status');
  return readAnswer(driveStatusSchema, response.data);
}

export const oneDriveStatusQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.status('onedrive'), queryFn: fetchOneDriveStatus });

export function useOneDriveStatus(enabled = true) {
  return useQuery({ ...oneDriveStatusQueryOptions(), enabled });
}
