import type { ActionItemBucket } from '../actionItems';

// A bulk change invalidates every list and every count at once: all buckets, members and ranges.
export const actionItemKeys = {
  lists: ['action-items-list'] as const,
  list: (bucket: ActionItemBucket, fromDate: string | null, toDate: string | null, userId: string | null) =>
    ['action-items-list', bucket, fromDate, toDate, userId] as const,
  counts: ['action-item-count'] as const,
  count: (bucket: ActionItemBucket, userId: string | null, fromDate: string | null, toDate: string | null) =>
    ['action-item-count', bucket, userId, fromDate, toDate] as const,
  directory: ['organization-directory'] as const,
};
