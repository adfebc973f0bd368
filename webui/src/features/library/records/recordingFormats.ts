// Small formatters every screen that shows a recording uses.

/** Minutes and two-digit seconds, with no hours field (3,725 s read "62:05"); anything not a finite, non-negative number reads 0:00. */
export function formatPlaybackTime(seconds: number): string {
  const value = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const minutes = Math.floor(value / 60);
  const rest = Math.floor(value % 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

export const RECORDING_TYPE_LABELS: Readonly<Record<'live' | 'pre-recorded', string>> = Object.freeze({
  live: 'Live Recorded',
  'pre-recorded': 'Pre Recorded',
});

/** A missing or unknown type reads as a live recording. */
export function recordingTypeLabel(type: unknown): string {
  return type === 'pre-recorded' ? RECORDING_TYPE_LABELS['pre-recorded'] : RECORDING_TYPE_LABELS.live;
}

/** The local date with a numeric day, the short month and the year; unreadable text as it is. */
export function formatCardDate(value: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return date.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

/** Rounded to whole seconds first: 45s, 1m 00s (59.6 s), 1m 15s. */
export function formatCardDuration(seconds: number): string {
  const total = Math.round(Number.isFinite(seconds) ? Math.max(0, seconds) : 0);
  if (total < 60) return `${total}s`;
  return `${Math.floor(total / 60)}m ${String(total % 60).padStart(2, '0')}s`;
}
