import { vi } from 'vitest';

// A test waits for the state it checks. Its bounds only turn a hang into a failure, so they sit far
// above what the busiest machine needs: a slow run is never failed for being slow.
export const HANG_GUARD_MS = 60_000;

export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: HANG_GUARD_MS });
}
