// The tracker's records and fixed texts. The service decides which bucket an item is in; the
// client only asks for one bucket at a time.

export type ActionItemBucket = 'pending' | 'overdue' | 'completed';

export const ACTION_ITEM_BUCKETS: ReadonlyArray<{ bucket: ActionItemBucket; label: string }> = [
  { bucket: 'pending', label: 'Pending' },
  { bucket: 'overdue', label: 'Overdue' },
  { bucket: 'completed', label: 'Complete' },
];

export const BUCKET_LABELS = Object.fromEntries(ACTION_ITEM_BUCKETS.map(({ bucket, label }) => [bucket, label])) as Record<
  ActionItemBucket,
  string
>;

/** The noun in counts, empty texts and accessible labels; the switcher says "Complete". */
export const BUCKET_NOUNS: Record<ActionItemBucket, string> = { pending: 'Pending', overdue: 'Overdue', completed: 'Completed' };

export const ACTION_ITEMS_PAGE_SIZE = 50;

/** One item as the service sends it; any key may be missing. */
export interface ActionItem {
  id?: string | number;
  action_item_text?: string;
  due_at?: string | null;
  deadline_specificity?: string;
  completed_at?: string;
  completed_late?: boolean;
  reopened_at?: string;
  reopened_by_email?: string;
  recording_id?: string | number;
  recording_title?: string;
  created_at?: string;
}

export interface ActionItemsPagination {
  current_page: number;
  total_pages: number;
  total_items: number;
  items_per_page: number;
  has_next: boolean;
}

export interface ActionItemsPage {
  items: ActionItem[];
  pagination: ActionItemsPagination;
}

export interface OrganizationMember {
  id: string | number;
  name?: string | null;
  email?: string | null;
}

export interface OrganizationDirectory {
  members: OrganizationMember[];
  organizationCreatedAt: string | null;
}

export type DueDateQuick = 'today' | 'custom';

/** Dates are calendar-day texts ("2026-03-05"), local days. */
export interface DueDateFilter {
  quick: DueDateQuick | null;
  startDate: string | null;
  endDate: string | null;
}

export const EMPTY_DUE_DATE_FILTER: DueDateFilter = Object.freeze({ quick: null, startDate: null, endDate: null });

export const DUE_DATE_OPTIONS: ReadonlyArray<{ value: DueDateQuick; label: string }> = [
  { value: 'today', label: 'Due Today' },
  { value: 'custom', label: 'Custom' },
];

export const DUE_DATE_HINT = 'Select the date range within which the due date of the action item lies.';

/** Local midnights; none is no limit on that side. */
export interface DueDateBounds {
  minDate: Date | null;
  maxDate: Date | null;
}

export interface ActionItemGroup {
  recordingId: string;
  title: string;
  createdAt: string | null;
  items: ActionItem[];
}

export const BULK_ACTION_TEXTS: Record<ActionItemBucket, { idle: string; busy: string; verb: string; empty: string }> = {
  pending: { idle: 'Mark as Complete', busy: 'Marking complete…', verb: 'mark as complete', empty: 'Select action items' },
  overdue: { idle: 'Mark as Complete', busy: 'Marking complete…', verb: 'mark as complete', empty: 'Select action items' },
  completed: { idle: 'Reopen', busy: 'Reopening…', verb: 'reopen', empty: 'Select action items' },
};
