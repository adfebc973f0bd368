import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { driveKeys } from './keys';

/** An organisation's rule for where its recordings go. */
export interface RecordingPolicy {
  must_use_cloud: boolean;
  mobile_provider: 'onedrive' | 'drive' | 's3' | '' | null;
  storage_label: string;
  managed_storage: boolean;
}

export async function fetchRecordingPolicy(): Promise<RecordingPolicy> {
  const response = await apiClient.get('/enterprise/recording/policy');
  return unwrapData<RecordingPolicy>(response.data);
}

export const recordingPolicyQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.recordingPolicy(), queryFn: fetchRecordingPolicy });

export function useRecordingPolicy(enabled = true) {
  return useQuery({ ...recordingPolicyQueryOptions(), enabled });
}
