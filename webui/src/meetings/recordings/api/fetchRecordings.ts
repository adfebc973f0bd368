import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import type { RecordingRecord } from '../../records/records';
import { recordingKeys } from './keys';

export interface RecordingsPage {
  items: RecordingRecord[];
  pagination: { has_next: boolean; current_page: number; total_items: number };
}

export async function fetchRecordings(page: number, limit: number): Promise<RecordingsPage> {
  const response = await apiClient.get('/database/recordings', { params: { page, limit } });
  return unwrapData<RecordingsPage>(response.data);
}

export const recordingsQueryOptions = (page: number, limit: number) =>
  queryOptions({ queryKey: recordingKeys.list(page, limit), queryFn: () => fetchRecordings(page, limit) });

export function useRecordings(page: number, limit: number) {
  return useQuery(recordingsQueryOptions(page, limit));
}
