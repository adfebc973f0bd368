import { queryOptions, useQuery } from '@tanstack/react-query';
import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { answerObject, field, readAnswer } from '../../../shared/session/utils/readAnswer';
import { driveKeys } from './keys';

export interface OrganizationStorageStatus {
  provider?: 'onedrive' | 'google_drive';
  connected: boolean;
  s3_connected: boolean;
  requires_own_s3: boolean;
}

export async function fetchOrganizationStorageStatus(): Promise<OrganizationStorageStatus> {
  const response = await apiClient.get('/enterprise/cloud/status');
  return readAnswer(
    answerObject({
      provider: field(v.picklist(['onedrive', 'google_drive'])),
      connected: v.fallback(v.boolean(), false),
      s3_connected: v.fallback(v.boolean(), false),
      requires_own_s3: v.fallback(v.boolean(), false),
    }),
    response.data,
  );
}

// Read again when it may have changed (the screen opens, the window comes back): a failed read
// keeps what is shown until then, and is not tried again.
export const organizationStorageStatusQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.organizationStorage(), queryFn: fetchOrganizationStorageStatus, retry: false });

export function useOrganizationStorageStatus(enabled = true) {
  return useQuery({ ...organizationStorageStatusQueryOptions(), enabled });
}
