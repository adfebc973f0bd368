import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { statsKeys } from './keys';

export interface RecordingStats {
  monthly_recordings_count: number;
  /** Minutes recorded this month; may have a fraction. */
  recording_time: number;
}

export async function fetchStats(): Promise<RecordingStats> {
  const response = await apiClient.get('/database/stats');
  return unwrapData<RecordingStats>(response.data);
}

export const statsQueryOptions = () => queryOptions({ queryKey: statsKeys.all, queryFn: fetchStats });

export function useStats() {
  return useQuery(statsQueryOptions());
}
