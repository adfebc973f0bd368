import { infiniteQueryOptions } from '@tanstack/react-query';
import * as v from 'valibot';
import { apiClient } from '../../../../shared/session/api/apiClient';
import { field, numeric, readAnswer, retryUnlessUnreadable } from '../../../../shared/session/utils/readAnswer';
import { recordingListSchema, type RecordingRecord } from '../../records/records';
import { recordingKeys } from './keys';

export interface RecordingsPage {
  items: RecordingRecord[];
  /** `total_items` is missing when the service sent none: the screen counts what it shows. */
  pagination: { has_next: boolean; current_page: number; total_items?: number };
}

const pageSchema = (page: number) =>
  v.object({
    items: v.fallback(recordingListSchema, () => []),
    pagination: v.fallback(
      v.object({
        has_next: v.fallback(v.boolean(), false),
        // Without a page number of its own the answer is the page asked for.
        current_page: v.fallback(v.pipe(numeric, v.integer(), v.minValue(1)), page),
        total_items: field(v.pipe(numeric, v.integer(), v.minValue(0))),
      }),
      { has_next: false, current_page: page },
    ),
  });

export async function fetchRecordings(page: number, limit: number): Promise<RecordingsPage> {
  const response = await apiClient.get('/database/recordings', { params: { page, limit } });
  return readAnswer(pageSchema(page), response.data);
}

/** The list page by page from page 1; the next page follows while the service reports one. */
export const recordingPagesQueryOptions = (limit: number) =>
  infiniteQueryOptions({
    queryKey: recordingKeys.pages(limit),
    queryFn: ({ pageParam }) => fetchRecordings(pageParam, limit),
    initialPageParam: 1,
    retry: retryUnlessUnreadable,
    getNextPageParam: (last: RecordingsPage) => (last.pagination.has_next ? last.pagination.current_page + 1 : undefined),
  });
