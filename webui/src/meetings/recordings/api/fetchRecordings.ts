import { infiniteQueryOptions, queryOptions, useQuery } from '@tanstack/react-query';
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

/** The list page by page from page 1; the next page follows while the service reports one. */
export const recordingPagesQueryOptions = (limit: number) =>
  infiniteQueryOptions({
    queryKey: recordingKeys.pages(limit),
    queryFn: ({ pageParam }) => fetchRecordings(pageParam, limit),
    initialPageParam: 1,
    getNextPageParam: (last: RecordingsPage) => (last.pagination?.has_next ? last.pagination.current_page + 1 : undefined),
  });
