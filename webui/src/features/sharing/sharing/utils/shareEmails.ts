export const SHARE_EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The readers of a restricted link: the list, then the sharer, blanks dropped and repeats removed. */
export function restrictedReaders(list: readonly string[], sharer: string | null | undefined): string[] {
  const out: string[] = [];
  for (const email of [...list, sharer ?? '']) {
    if (email && !out.includes(email)) out.push(email);
  }
  return out;
}
