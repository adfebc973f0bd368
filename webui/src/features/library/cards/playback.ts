import type { KeyboardEvent } from 'react';

/** The playback rates offered, in order. */
export const PLAYBACK_SPEEDS: readonly number[] = Object.freeze([0.5, 0.75, 1, 1.25, 1.5, 2]);

const DATE_FORMAT: Intl.DateTimeFormatOptions = {
  weekday: 'long',
  month: 'long',
  day: 'numeric',
  year: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
  hour12: true,
};

/** A record's `created_at` in local time, US-English long form; a value that is no date-time comes back unchanged. */
export function formatRecordingDate(createdAt: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return createdAt;
  return date.toLocaleString('en-US', DATE_FORMAT);
}

/** How far an arrow key moves a seek slider, and how far a page key does, in seconds. */
export const SEEK_ARROW_SECONDS = 5;
export const SEEK_PAGE_SECONDS = 30;

/** A seek slider's value read as times ("1:05 of 10:00") rather than a number of seconds. */
export function seekValueText(position: number, total: number, formatTime: (seconds: number) => string): string {
  return `${formatTime(Math.min(position, total))} of ${formatTime(total)}`;
}

/**
 * Where a key pressed on a seek slider goes, in seconds within the recording, or null for a key
 * the slider leaves alone. The input's own step (a tenth of a second, for a smooth drag) would
 * take an arrow press per tenth, so the keys it answers are taken over.
 */
export function seekKeyTarget(event: KeyboardEvent<HTMLInputElement>, position: number, total: number): number | null {
  if (event.altKey || event.ctrlKey || event.metaKey) return null;
  const at = Math.min(position, total);
  const to = {
    ArrowRight: at + SEEK_ARROW_SECONDS,
    ArrowUp: at + SEEK_ARROW_SECONDS,
    ArrowLeft: at - SEEK_ARROW_SECONDS,
    ArrowDown: at - SEEK_ARROW_SECONDS,
    PageUp: at + SEEK_PAGE_SECONDS,
    PageDown: at - SEEK_PAGE_SECONDS,
    Home: 0,
    End: total,
  }[event.key];
  if (to === undefined) return null;
  event.preventDefault();
  return total > 0 ? Math.min(total, Math.max(0, to)) : null;
}
