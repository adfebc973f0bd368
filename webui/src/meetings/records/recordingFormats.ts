// Small formatters every screen that shows a recording uses.

/** Minutes and two-digit seconds, with no hours field (3,725 s read "62:05"); anything not a finite, non-negative number reads 0:00. */
export function formatPlaybackTime(seconds: number): string {
  const value = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const minutes = Math.floor(value / 60);
  const rest = Math.floor(value % 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}
