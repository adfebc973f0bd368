import { useInfiniteQuery } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { AlertCircle, CheckCircle, X } from 'react-feather';
import { firstOfEachKey } from '../../../shared/kit/firstOfEachKey';
import { ScreenHeader } from '../../../shared/kit/ScreenHeader';
import { useNextPage } from '../../../shared/kit/useNextPage';
import { ACTION_ITEMS_PAGE_SIZE, BUCKET_NOUNS, EMPTY_DUE_DATE_FILTER, type ActionItemBucket } from '../actionItems';
import { fetchActionItems } from '../api/fetchActionItems';
import { actionItemKeys } from '../api/keys';
import { useBucketCounts } from '../hooks/useBucketCounts';
import { useBulkChange } from '../hooks/useBulkChange';
import { useDueDateFilters } from '../hooks/useDueDateFilters';
import { useMemberChoice } from '../hooks/useMemberChoice';
import { dueDateFilterLabel, isDueDateFilterActive } from '../utils/dueDates';
import { groupActionItems } from '../utils/grouping';
import { ActionItemGroupList } from './ActionItemGroupList';
import { BucketSwitcher } from './BucketSwitcher';
import { DueDateFilterDialog } from './DueDateFilterDialog';
import { MemberPicker } from './MemberPicker';

function ActionItemsSkeleton() {
  return (
    <div aria-label="Loading action items" role="status" className="flex flex-col gap-3">
      {[0, 1, 2].map((n) => (
        <div key={n} className="h-[84px] animate-pulse rounded-2xl border border-app-border bg-app-card" />
      ))}
    </div>
  );
}

export function ActionItemsScreen() {
  const { isAdmin, members, organizationCreatedAt, selectedUserId, choose } = useMemberChoice();
  const [bucket, setBucket] = useState<ActionItemBucket>('pending');
  const { filter, ranges, setFilter } = useDueDateFilters(bucket, organizationCreatedAt);
  const [filterDialogOpen, setFilterDialogOpen] = useState(false);
  const filterButton = useRef<HTMLButtonElement>(null);
  const countByBucket = useBucketCounts(ranges, selectedUserId);

  const { fromDate, toDate } = ranges[bucket];
  const userIds = selectedUserId === null ? undefined : [selectedUserId];
  const list = useInfiniteQuery({
    queryKey: actionItemKeys.list(bucket, fromDate, toDate, selectedUserId),
    queryFn: ({ pageParam }) =>
      fetchActionItems({ bucket, page: pageParam, limit: ACTION_ITEMS_PAGE_SIZE, fromDate, toDate, userIds }),
    initialPageParam: 1,
    getNextPageParam: (last) => (last.pagination.has_next ? last.pagination.current_page + 1 : undefined),
  });
  // An item the service lists on two pages (the list moved between them) shows once.
  const groups = useMemo(
    () => groupActionItems(firstOfEachKey(list.data?.pages.flatMap((page) => page.items) ?? [], (item) => String(item.id))),
    [list.data],
  );

  const scrollRef = useRef<HTMLDivElement>(null);
  const markerRef = useNextPage({
    root: scrollRef,
    hasNextPage: list.hasNextPage,
    waiting: list.isFetching || list.isError,
    pagesLoaded: list.data?.pages.length ?? 0,
    fetchNextPage: list.fetchNextPage,
  });

  const bulk = useBulkChange(bucket);
  // The groups are mounted anew for another bucket, due range or member: nothing ticked, all collapsed.
  const view = JSON.stringify([bucket, fromDate, toDate, selectedUserId]);
  const filterLabel = dueDateFilterLabel(filter);

  let content;
  if (list.isError) {
    content = (
      <div className="flex flex-col items-center gap-2 py-12 text-center">
        <AlertCircle size={40} className="text-app-primary" aria-hidden="true" />
        <p className="text-[16px] font-bold text-app-text">Couldn't load action items</p>
        <p className="text-[14px] text-app-text-secondary">Something went wrong loading your action items.</p>
      </div>
    );
  } else if (list.isPending) {
    content = <ActionItemsSkeleton />;
  } else if (groups.length === 0) {
    content = (
      <div className="flex flex-col items-center gap-2 py-12 text-center">
        <CheckCircle size={40} className="text-app-text-muted" aria-hidden="true" />
        <p className="text-[16px] font-bold text-app-text">{`No ${BUCKET_NOUNS[bucket]} Action Items found`}</p>
        {isDueDateFilterActive(filter) && (
          <p className="text-[14px] text-app-text-secondary">Nothing matches this date range. Try clearing the filter.</p>
        )}
      </div>
    );
  } else {
    content = <ActionItemGroupList key={view} groups={groups} bucket={bucket} bulk={bulk} />;
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader title="Action Items" />
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[768px] flex-col gap-4 py-6">
          {isAdmin && members.length > 0 && (
            <MemberPicker members={members} selectedUserId={selectedUserId} onSelect={choose} />
          )}
          <BucketSwitcher
            bucket={bucket}
            counts={countByBucket}
            filterActive={isDueDateFilterActive(filter)}
            onSwitch={setBucket}
            onOpenFilter={() => setFilterDialogOpen(true)}
            filterButtonRef={filterButton}
          />
          {filterLabel !== null && (
            <button
              type="button"
              aria-label={`Clear filter ${filterLabel}`}
              onClick={() => {
                setFilter(EMPTY_DUE_DATE_FILTER);
                // The chip goes with the filter: the keyboard stays on the filter's own button.
                filterButton.current?.focus();
              }}
              className="flex items-center gap-1.5 self-start rounded-full border border-app-primary bg-red-50 px-3 py-1 text-[13px] font-semibold text-app-primary"
            >
              {filterLabel}
              <X size={14} aria-hidden="true" />
            </button>
          )}
          {bulk.error !== null && (
            <p role="alert" className="text-[14px] text-app-primary-dark">
              {bulk.error}
            </p>
          )}
          {content}
          <div ref={markerRef} data-testid="action-items-end" className="h-px" />
          {list.isFetchingNextPage && (
            <div role="status" aria-label="Loading more action items" className="flex justify-center py-2">
              <span className="h-5 w-5 animate-spin rounded-full border-2 border-app-border border-t-app-primary" />
            </div>
          )}
        </div>
      </div>
      {filterDialogOpen && (
        <DueDateFilterDialog
          bucket={bucket}
          filter={filter}
          organizationCreatedAt={organizationCreatedAt}
          onApply={(next) => {
            setFilter(next);
            setFilterDialogOpen(false);
          }}
          onClear={() => {
            setFilter(EMPTY_DUE_DATE_FILTER);
            setFilterDialogOpen(false);
          }}
          onClose={() => setFilterDialogOpen(false)}
        />
      )}
    </div>
  );
}
