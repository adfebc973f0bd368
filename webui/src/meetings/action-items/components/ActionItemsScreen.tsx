import { useInfiniteQuery, useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { AlertCircle, CheckCircle, X } from 'react-feather';
import { ScreenHeader } from '../../../frame/kit/ScreenHeader';
import { useAuthStore } from '../../../frame/session/stores/useAuthStore';
import { errorText } from '../../../frame/session/utils/errorTexts';
import {
  ACTION_ITEM_BUCKETS,
  ACTION_ITEMS_PAGE_SIZE,
  BUCKET_NOUNS,
  EMPTY_DUE_DATE_FILTER,
  type ActionItemBucket,
  type DueDateFilter,
} from '../actionItems';
import { completeActionItem, reopenActionItem } from '../api/changeActionItem';
import { fetchActionItems } from '../api/fetchActionItems';
import { fetchOrganizationMembers } from '../api/fetchOrganizationMembers';
import { actionItemKeys } from '../api/keys';
import {
  clampDueDateFilter,
  dueDateBounds,
  dueDateFilterLabel,
  dueDateRange,
  isDueDateFilterActive,
  type DueDateRange,
} from '../utils/dueDates';
import { groupActionItems } from '../utils/grouping';
import { sortMembers } from '../utils/members';
import { ActionItemGroupCard, itemKey } from './ActionItemGroupCard';
import { BucketSwitcher } from './BucketSwitcher';
import { DueDateFilterDialog } from './DueDateFilterDialog';
import { MemberPicker } from './MemberPicker';

type PerBucket<T> = Record<ActionItemBucket, T>;

const NO_FILTERS: PerBucket<DueDateFilter> = {
  pending: EMPTY_DUE_DATE_FILTER,
  overdue: EMPTY_DUE_DATE_FILTER,
  completed: EMPTY_DUE_DATE_FILTER,
};

const NEXT_PAGE_MARGIN = '200px';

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

function ActionItemsSkeleton() {
  return (
    <div aria-label="Loading action items" role="status" className="flex flex-col gap-3">
      {[0, 1, 2].map((n) => (
        <div key={n} className="h-[84px] animate-pulse rounded-2xl border border-app-border bg-app-card" />
      ))}
    </div>
  );
}

/** Whether the element is within the margin of its scrolling ancestor's view. */
function useNearView(root: RefObject<HTMLElement | null>, target: RefObject<HTMLElement | null>, watch: boolean) {
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = target.current;
    if (!watch || !element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(([entry]) => setNear(entry.isIntersecting), {
      root: root.current,
      rootMargin: NEXT_PAGE_MARGIN,
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      setNear(false);
    };
  }, [root, target, watch]);
  return near;
}

export function ActionItemsScreen() {
  const queryClient = useQueryClient();
  const isAdmin = useAuthStore((state) => state.user?.is_enterprise_admin === true);
  const directory = useQuery({ queryKey: actionItemKeys.directory, queryFn: fetchOrganizationMembers, enabled: isAdmin });
  const members = useMemo(() => (isAdmin ? sortMembers(directory.data?.members ?? []) : []), [isAdmin, directory.data]);
  const organizationCreatedAt = isAdmin ? (directory.data?.organizationCreatedAt ?? null) : null;

  const [bucket, setBucket] = useState<ActionItemBucket>('pending');
  const [filters, setFilters] = useState(NO_FILTERS);
  const [filterDialogOpen, setFilterDialogOpen] = useState(false);
  const [selectedUserId, setSelectedUserId] = useState<string | null>(null);
  const [selections, setSelections] = useState<Record<string, string[]>>({});
  const [expandedGroups, setExpandedGroups] = useState<string[]>([]);
  const [submitting, setSubmitting] = useState(false);
  const [bulkError, setBulkError] = useState<string | null>(null);

  // An administrator always looks at one member's items once the directory is there.
  if (members.length > 0 && selectedUserId === null) setSelectedUserId(String(members[0].id));

  const [clampedFor, setClampedFor] = useState<string | null | undefined>(undefined);
  if (clampedFor !== organizationCreatedAt) {
    setClampedFor(organizationCreatedAt);
    const clamped = clampAll(filters, organizationCreatedAt);
    if (clamped !== filters) setFilters(clamped);
  }

  // "Due Today" follows the clock: the ranges are worked out at every render.
  const now = new Date();
  const ranges = Object.fromEntries(
    ACTION_ITEM_BUCKETS.map(({ bucket: each }) => [each, dueDateRange(filters[each], now)]),
  ) as PerBucket<DueDateRange>;
  const { fromDate, toDate } = ranges[bucket];
  const userIds = selectedUserId === null ? undefined : [selectedUserId];

  const view = JSON.stringify([bucket, fromDate, toDate, selectedUserId]);
  const [shownView, setShownView] = useState(view);
  if (shownView !== view) {
    setShownView(view);
    setSelections({});
    setExpandedGroups([]);
  }

  const counts = useQueries({
    queries: ACTION_ITEM_BUCKETS.map(({ bucket: each }) => ({
      queryKey: actionItemKeys.count(each, selectedUserId, ranges[each].fromDate, ranges[each].toDate),
      queryFn: async () =>
        (await fetchActionItems({ bucket: each, page: 1, limit: 1, userIds, ...ranges[each] })).pagination.total_items,
    })),
  });
  const countByBucket: Partial<PerBucket<number>> = {};
  ACTION_ITEM_BUCKETS.forEach(({ bucket: each }, i) => {
    // A count whose last load failed is not known: no badge rather than a stale number.
    if (typeof counts[i].data === 'number' && !counts[i].isError) countByBucket[each] = counts[i].data;
  });

  const list = useInfiniteQuery({
    queryKey: actionItemKeys.list(bucket, fromDate, toDate, selectedUserId),
    queryFn: ({ pageParam }) =>
      fetchActionItems({ bucket, page: pageParam, limit: ACTION_ITEMS_PAGE_SIZE, fromDate, toDate, userIds }),
    initialPageParam: 1,
    getNextPageParam: (last) => (last.pagination.has_next ? last.pagination.current_page + 1 : undefined),
  });
  const groups = useMemo(() => groupActionItems(list.data?.pages.flatMap((page) => page.items) ?? []), [list.data]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const markerNear = useNearView(scrollRef, markerRef, list.hasNextPage);
  const { hasNextPage, isFetching, isError, fetchNextPage } = list;
  const pagesLoaded = list.data?.pages.length ?? 0;
  // Checked again after every page: collapsed groups may leave the marker in view, and no
  // observer reports a marker that stays where it is.
  useEffect(() => {
    if (markerNear && hasNextPage && !isFetching && !isError) void fetchNextPage();
  }, [markerNear, hasNextPage, isFetching, isError, fetchNextPage, pagesLoaded]);

  const filter = filters[bucket];
  const filterLabel = dueDateFilterLabel(filter);
  const setBucketFilter = (next: DueDateFilter) => setFilters((all) => ({ ...all, [bucket]: next }));

  const runBulk = async (groupKey: string) => {
    const group = groups.find((each) => each.recordingId === groupKey);
    const chosen = new Set(selections[groupKey] ?? []);
    const items = group?.items.filter((item) => chosen.has(itemKey(item))) ?? [];
    if (items.length === 0 || submitting) return;
    const change = bucket === 'completed' ? reopenActionItem : completeActionItem;
    setSubmitting(true);
    setBulkError(null);
    const outcomes = await Promise.allSettled(items.map((item) => change(item.id as string | number)));
    setSubmitting(false);
    const failures = outcomes.filter((outcome): outcome is PromiseRejectedResult => outcome.status === 'rejected');
    if (failures.length > 0) {
      setBulkError(errorText(failures[0].reason, `${failures.length} item(s) could not be updated.`));
    }
    setSelections((all) => ({ ...all, [groupKey]: [] }));
    void queryClient.invalidateQueries({ queryKey: actionItemKeys.lists });
    void queryClient.invalidateQueries({ queryKey: actionItemKeys.counts });
  };

  const toggleItem = (groupKey: string, id: string) =>
    setSelections((all) => {
      const current = all[groupKey] ?? [];
      return { ...all, [groupKey]: current.includes(id) ? current.filter((each) => each !== id) : [...current, id] };
    });
  const toggleAll = (groupKey: string, ids: string[]) =>
    setSelections((all) => {
      const current = all[groupKey] ?? [];
      return { ...all, [groupKey]: ids.every((id) => current.includes(id)) ? [] : ids };
    });
  const toggleExpanded = (groupKey: string) =>
    setExpandedGroups((keys) => (keys.includes(groupKey) ? keys.filter((key) => key !== groupKey) : [...keys, groupKey]));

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
    content = (
      <div className="flex flex-col gap-3">
        {groups.map((group) => (
          <ActionItemGroupCard
            key={group.recordingId}
            group={group}
            bucket={bucket}
            expanded={expandedGroups.includes(group.recordingId)}
            selected={selections[group.recordingId] ?? []}
            submitting={submitting}
            onToggleExpanded={() => toggleExpanded(group.recordingId)}
            onToggleItem={(id) => toggleItem(group.recordingId, id)}
            onToggleAll={() => toggleAll(group.recordingId, group.items.map(itemKey))}
            onBulk={() => void runBulk(group.recordingId)}
          />
        ))}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader title="Action Items" />
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[768px] flex-col gap-4 py-6">
          {isAdmin && members.length > 0 && (
            <MemberPicker
              members={members}
              selectedUserId={selectedUserId}
              onSelect={(id) => {
                setSelectedUserId(id);
                setSelections({});
              }}
            />
          )}
          <BucketSwitcher
            bucket={bucket}
            counts={countByBucket}
            filterActive={isDueDateFilterActive(filter)}
            onSwitch={setBucket}
            onOpenFilter={() => setFilterDialogOpen(true)}
          />
          {filterLabel !== null && (
            <button
              type="button"
              aria-label={`Clear filter ${filterLabel}`}
              onClick={() => setBucketFilter(EMPTY_DUE_DATE_FILTER)}
              className="flex items-center gap-1.5 self-start rounded-full border border-app-primary bg-red-50 px-3 py-1 text-[13px] font-semibold text-app-primary"
            >
              {filterLabel}
              <X size={14} aria-hidden="true" />
            </button>
          )}
          {bulkError !== null && (
            <p role="alert" className="text-[14px] text-app-primary-dark">
              {bulkError}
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
            setBucketFilter(next);
            setFilterDialogOpen(false);
          }}
          onClear={() => {
            setBucketFilter(EMPTY_DUE_DATE_FILTER);
            setFilterDialogOpen(false);
          }}
          onClose={() => setFilterDialogOpen(false)}
        />
      )}
    </div>
  );
}
