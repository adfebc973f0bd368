import type { ActionItem, ActionItemGroup } from '../actionItems';
import { readTimestamp } from './dueDates';

/** Items without a readable deadline go last; the sort is stable, so ties keep the service's order. */
export function compareByDueDate(a: ActionItem, b: ActionItem): number {
  const dueA = readTimestamp(a.due_at);
  const dueB = readTimestamp(b.due_at);
  if (!dueA && !dueB) return 0;
  if (!dueA) return 1;
  if (!dueB) return -1;
  return dueA.getTime() - dueB.getTime();
}

/** A key starting "unknown-" stands for an item without a recording: it is no recording id. */
export const UNKNOWN_RECORDING_PREFIX = 'unknown-';

function hasValue(value: unknown): value is string | number {
  return (typeof value === 'string' && value !== '') || typeof value === 'number';
}

/** The items of each recording, in the order of each recording's first item. */
export function groupActionItems(items: readonly ActionItem[]): ActionItemGroup[] {
  const groups = new Map<string, ActionItemGroup>();
  for (const item of items) {
    const key = hasValue(item.recording_id) ? String(item.recording_id) : `${UNKNOWN_RECORDING_PREFIX}${String(item.id)}`;
    const createdAt = typeof item.created_at === 'string' && item.created_at !== '' ? item.created_at : null;
    const group = groups.get(key);
    if (!group) {
      const title = typeof item.recording_title === 'string' ? item.recording_title.trim() : '';
      groups.set(key, { recordingId: key, title: title || 'Untitled recording', createdAt, items: [item] });
      continue;
    }
    group.items.push(item);
    // The group shows its earliest item's creation time.
    if (createdAt !== null && (group.createdAt === null || createdAt < group.createdAt)) group.createdAt = createdAt;
  }
  return [...groups.values()].map((group) => ({ ...group, items: [...group.items].sort(compareByDueDate) }));
}
