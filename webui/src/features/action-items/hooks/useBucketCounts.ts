import { useQueries } from '@tanstack/react-query';
import { ACTION_ITEM_BUCKETS } from '../actionItems';
import { fetchActionItems } from '../api/fetchActionItems';
import { actionItemKeys } from '../api/keys';
import type { DueDateRange } from '../utils/dueDates';
import type { PerBucket } from './useDueDateFilters';

/** Each bucket's badge: its count under its own filter, for the member shown. */
export function useBucketCounts(ranges: PerBucket<DueDateRange>, selectedUserId: string | null): Partial<PerBucket<number>> {
  const userIds = selectedUserId === null ? undefined : [selectedUserId];
  const counts = useQueries({
    queries: ACTION_ITEM_BUCKETS.map(({ bucket }) => ({
      queryKey: actionItemKeys.count(bucket, selectedUserId, ranges[bucket].fromDate, ranges[bucket].toDate),
      queryFn: async () => (await fetchActionItems({ bucket, page: 1, limit: 1, userIds, ...ranges[bucket] })).pagination.total_items,
    })),
  });
  const countByBucket: Partial<PerBucket<number>> = {};
  ACTION_ITEM_BUCKETS.forEach(({ bucket }, i) => {
    // A count whose last load failed is not known: no badge rather than a stale number.
    if (typeof counts[i].data === 'number' && !counts[i].isError) countByBucket[bucket] = counts[i].data;
  });
  return countByBucket;
}
