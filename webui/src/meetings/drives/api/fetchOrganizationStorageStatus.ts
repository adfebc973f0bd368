import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { driveKeys } from './keys';

export interface OrganizationStorageStatus {
  provider: 'onedrive' | 'google_drive';
  connected: boolean;
  s3_connected: boolean;
  requires_own_s3: boolean;
}

export async function fetchOrganizationStorageStatus(): Promise<OrganizationStorageStatus> {
  const response = await apiClient.get('/enterprise/cloud/status');
  return unwrapData<OrganizationStorageStatus>(response.data);
}

export const organizationStorageStatusQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.organizationStorage(), queryFn: fetchOrganizationStorageStatus });

export function useOrganizationStorageStatus(enabled = true) {
  return useQuery({ ...organizationStorageStatusQueryOptions(), enabled });
}
