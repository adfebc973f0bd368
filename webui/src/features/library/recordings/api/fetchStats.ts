import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../../shared/session/api/apiClient';
import { answerObject, field, numeric, readAnswer } from '../../../../shared/session/utils/readAnswer';
import { statsKeys } from './keys';

export interface RecordingStats {
  monthly_recordings_count?: number;
  /** Minutes recorded this month; may have a fraction. */
  recording_time?: number;
}

export async function fetchStats(): Promise<RecordingStats> {
  const response = await apiClient.get('/database/stats');
  return readAnswer(answerObject({ monthly_recordings_count: field(numeric), recording_time: field(numeric) }), response.data);
}

export const statsQueryOptions = () => queryOptions({ queryKey: statsKeys.all, queryFn: fetchStats });

export function useStats() {
  return useQuery(statsQueryOptions());
}
