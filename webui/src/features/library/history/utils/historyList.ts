// What the history list shows: parked recordings first, then the service's pages, filtered on
// this computer by a search text.
import { firstOfEachKey } from '../../../../shared/kit/firstOfEachKey';
import { recordingTags, type RecordingRecord } from '../../records/records';
import type { PendingSyncEntry } from '../../../saving/parked/parkedEntry';
import { pendingEntryAsRecording } from '../../../saving/parked/parkedQueue';

export const HISTORY_PAGE_SIZE = 20;
export const MAX_CARD_TAGS = 3;

/** Parked entries the service does not list yet, in queue order, then the visible service records. */
export function mergeWithParked(
  serviceRecords: readonly RecordingRecord[],
  hidden: ReadonlySet<string>,
  parked: readonly PendingSyncEntry[],
): RecordingRecord[] {
  const shown = serviceRecords.filter((record) => !hidden.has(String(record.id)));
  // A recording the service lists on two pages (the list moved between them) shows once.
  const visible = firstOfEachKey(shown, (record) => String(record.id));
  const listed = new Set(visible.map((record) => String(record.id)));
  const waiting = parked.filter((entry) => !listed.has(String(entry.id))).map(pendingEntryAsRecording);
  return [...waiting, ...visible];
}

export const searchKey = (text: string) => text.trim().toLowerCase();

export function matchesSearch(record: RecordingRecord, key: string): boolean {
  if (key === '') return true;
  if ((record.file_name ?? '').toLowerCase().includes(key)) return true;
  return recordingTags(record.file_tags).some((tag) => tag.toLowerCase().includes(key));
}

/**
 * Without a search, the service's total less the loaded records hidden here (made on another
 * computer), plus the parked ones shown; with one, or before any page arrived, what is on screen.
 */
export function recordingCount(options: {
  key: string;
  totalItems: number | undefined;
  loaded: readonly RecordingRecord[];
  hidden: ReadonlySet<string>;
  shown: readonly RecordingRecord[];
  displayed: readonly RecordingRecord[];
}): number {
  if (options.key !== '' || options.totalItems === undefined) return options.shown.length;
  const hiddenLoaded = new Set(options.loaded.map((record) => String(record.id)).filter((id) => options.hidden.has(id))).size;
  return Math.max(0, options.totalItems - hiddenLoaded) + options.displayed.filter((record) => record.pending_sync).length;
}

export const countLine = (count: number) => `${count} recording${count === 1 ? '' : 's'}`;
