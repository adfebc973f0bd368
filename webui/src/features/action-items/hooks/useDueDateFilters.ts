import { useMemo, useState } from 'react';
import { ACTION_ITEM_BUCKETS, EMPTY_DUE_DATE_FILTER, type ActionItemBucket, type DueDateFilter } from '../actionItems';
import { clampDueDateFilter, dueDateBounds, dueDateRange, type DueDateRange } from '../utils/dueDates';

export type PerBucket<T> = Record<ActionItemBucket, T>;

const NO_FILTERS: PerBucket<DueDateFilter> = {
  pending: EMPTY_DUE_DATE_FILTER,
  overdue: EMPTY_DUE_DATE_FILTER,
  completed: EMPTY_DUE_DATE_FILTER,
};

function clampAll(filters: PerBucket<DueDateFilter>, organizationCreatedAt: string | null): PerBucket<DueDateFilter> {
  const now = new Date();
  let changed = false;
  const next = { ...filters };
  for (const { bucket } of ACTION_ITEM_BUCKETS) {
    next[bucket] = clampDueDateFilter(filters[bucket], dueDateBounds(bucket, organizationCreatedAt, now));
    if (next[bucket] !== filters[bucket]) changed = true;
  }
  return changed ? next : filters;
}

/** A due-date filter per bucket, kept inside the bounds the organisation's start date sets. */
export function useDueDateFilters(bucket: ActionItemBucket, organizationCreatedAt: string | null) {
  const [chosen, setChosen] = useState(NO_FILTERS);
  // Clamped again when the organisation's date comes in, not at every render.
  const filters = useMemo(() => clampAll(chosen, organizationCreatedAt), [chosen, organizationCreatedAt]);

  // "Due Today" follows the clock: the ranges are worked out at every render.
  const now = new Date();
  const ranges = Object.fromEntries(
    ACTION_ITEM_BUCKETS.map(({ bucket: each }) => [each, dueDateRange(filters[each], now)]),
  ) as PerBucket<DueDateRange>;

  return {
    filter: filters[bucket],
    ranges,
    setFilter: (next: DueDateFilter) => setChosen((all) => ({ ...all, [bucket]: next })),
  };
}
