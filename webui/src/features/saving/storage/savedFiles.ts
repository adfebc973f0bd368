// Files the user saves from a recording: named after it, written where the save dialog points.

/** The recording's name with every character but ASCII letters and digits as "_". */
export function savedFileStem(name: string | null | undefined): string {
  const stem = (name ?? '').replace(/[^A-Za-z0-9]/gu, '_');
  return stem === '' ? 'recording' : stem;
}
