// What must happen around the end of a session, filled by the features that own work or state
// under it (the meetings code registers its background saves and its stores' resets here at
// start), so the session itself imports none of them.

/** As long as the quit flow lets saves run. */
export const SIGN_OUT_WAIT_MS = 30_000;

type Task = () => unknown;

const tasks = new Set<Task>();

/** Adds a task that sign-out waits for; answers a function that removes it. */
export function registerBeforeSignOut(task: Task): () => void {
  tasks.add(task);
  return () => tasks.delete(task);
}

/**
 * Runs every task at once and waits for all of them, at most `SIGN_OUT_WAIT_MS`; a task that
 * fails is logged and never keeps the session from ending.
 */
export async function runBeforeSignOut(): Promise<void> {
  const running = [...tasks].map(async (task) => {
    try {
      await task();
    } catch (error) {
      console.error('[auth] a task before sign-out failed:', error instanceof Error ? error.message : String(error));
    }
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, SIGN_OUT_WAIT_MS)));
  await Promise.race([Promise.all(running), limit]);
  clearTimeout(timer);
}

type Reset = () => void;

const resets = new Set<Reset>();

/**
 * Adds a reset of state the session leaves behind, run once the session has ended (its keys
 * deleted, the cache cleared), after the resets registered before it; answers a function that
 * removes it.
 */
export function registerSignOutReset(reset: Reset): () => void {
  resets.add(reset);
  return () => resets.delete(reset);
}

/** Runs every reset, in the order registered. */
export function runSignOutResets(): void {
  for (const reset of resets) reset();
}

/** Tests only: the tasks; the resets are registered once per page and stay. */
export function resetBeforeSignOutForTests(): void {
  tasks.clear();
}
