import {
  DUE_DATE_OPTIONS,
  type ActionItem,
  type ActionItemBucket,
  type DueDateBounds,
  type DueDateFilter,
} from '../actionItems';

/** A service timestamp as a date; empty or unreadable gives none. */
export function readTimestamp(value: unknown): Date | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

const DAY_FORMAT = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });

export function dayText(date: Date): string {
  return DAY_FORMAT.format(date);
}

/** 12-hour clock with both parts two digits: 00:05 is "12:05 AM", 13:07 is "01:07 PM". */
export function clockText(date: Date): string {
  const hours = date.getHours();
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  return `${String(hour12).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')} ${hours < 12 ? 'AM' : 'PM'}`;
}

export function dayAndTimeText(date: Date): string {
  return `${dayText(date)}, ${clockText(date)}`;
}

export function dueLine(item: ActionItem): string {
  const due = readTimestamp(item.due_at);
  if (!due) return 'No specific deadline';
  return item.deadline_specificity === 'date_only' ? `Due ${dayText(due)}` : `Due ${dayAndTimeText(due)}`;
}

/** When an item was completed or reopened. */
export function eventText(value: unknown): string {
  const date = readTimestamp(value);
  return date ? dayAndTimeText(date) : '—';
}

export function groupDateText(value: unknown): string {
  const date = readTimestamp(value);
  return date ? dayAndTimeText(date) : 'Date unavailable';
}

/** The local day as the service and the date fields write it: "2026-03-05". */
export function calendarDayText(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** A calendar-day text back to its local midnight; a missing or zero part gives none. */
export function readCalendarDay(text: string | null | undefined): Date | null {
  const match = /^(\d{1,4})-(\d{1,2})-(\d{1,2})$/.exec(text ?? '');
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  if (year === 0 || month === 0 || day === 0) return null;
  const date = new Date(year, month - 1, day);
  date.setFullYear(year);
  return date;
}

function localMidnight(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

export function dueDateBounds(bucket: ActionItemBucket, organizationCreatedAt: string | null | undefined, now: Date): DueDateBounds {
  const today = localMidnight(now);
  // A day the target month lacks rolls over: 30 November gives 2 March (1 March in a leap year).
  const horizon = new Date(today.getFullYear(), today.getMonth() + 3, today.getDate());
  const created = readTimestamp(organizationCreatedAt);
  const organizationDay = created ? localMidnight(created) : null;
  switch (bucket) {
    case 'pending':
      return { minDate: today, maxDate: horizon };
    case 'overdue':
      return { minDate: organizationDay, maxDate: today };
    case 'completed':
      return { minDate: organizationDay, maxDate: horizon };
  }
}

function outside(day: string | null, bounds: DueDateBounds): boolean {
  const date = readCalendarDay(day);
  if (!date) return false;
  return (bounds.minDate !== null && date < bounds.minDate) || (bounds.maxDate !== null && date > bounds.maxDate);
}

export function clampDueDateFilter(filter: DueDateFilter, bounds: DueDateBounds): DueDateFilter {
  const startOut = outside(filter.startDate, bounds);
  const endOut = outside(filter.endDate, bounds);
  if (!startOut && !endOut) return filter;
  const startDate = startOut ? null : filter.startDate;
  const endDate = endOut ? null : filter.endDate;
  return { quick: startDate || endDate ? filter.quick : null, startDate, endDate };
}

export interface DueDateRange {
  fromDate: string | null;
  toDate: string | null;
}

export function dueDateRange(filter: DueDateFilter, now: Date): DueDateRange {
  if (filter.quick === 'today') {
    const today = calendarDayText(now);
    return { fromDate: today, toDate: today };
  }
  return { fromDate: filter.startDate || null, toDate: filter.endDate || null };
}

export function isDueDateFilterActive(filter: DueDateFilter): boolean {
  if (filter.quick === 'custom') return Boolean(filter.startDate || filter.endDate);
  return Boolean(filter.quick || filter.startDate || filter.endDate);
}

function dayOf(text: string | null): string | null {
  const date = readCalendarDay(text);
  return date ? dayText(date) : null;
}

export function dueDateFilterLabel(filter: DueDateFilter): string | null {
  if (filter.quick && filter.quick !== 'custom') {
    return DUE_DATE_OPTIONS.find((option) => option.value === filter.quick)?.label ?? null;
  }
  const start = dayOf(filter.startDate);
  const end = dayOf(filter.endDate);
  if (start && end) return `${start} – ${end}`;
  if (start) return `From ${start}`;
  if (end) return `Until ${end}`;
  return null;
}
