// Work on a finished take that a quit must wait for: its save, or the forgetting of a discarded
// take, so that a quit right after never leaves it half done or brings it back.
const underWay = new Set<Promise<unknown>>();

export function quitWaitsFor(work: Promise<unknown>): void {
  underWay.add(work);
  void work.finally(() => underWay.delete(work)).catch(() => undefined);
}

/** Until every piece of such work has ended, including what starts meanwhile. */
export async function workForTheQuitSettled(): Promise<void> {
  while (underWay.size > 0) await Promise.allSettled([...underWay]);
}

/** How many pieces of such work are under way. */
export const workUnderWay = () => underWay.size;
