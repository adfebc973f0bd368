// A journey waits for the state it checks. The bound of each wait only turns a hang into a failure,
// so it sits far above what the busiest machine needs: a slow run is never failed for being slow.
export const HANG_GUARD_MS = 120_000;
