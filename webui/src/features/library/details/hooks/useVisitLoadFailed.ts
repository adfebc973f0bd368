import { useState } from 'react';

/**
 * Whether the query failed before it gave this visit anything: its first load, or the reload as
 * the screen opens over what an earlier visit left in the cache. A reload that fails once this
 * visit was shown its data keeps what is on screen and says nothing.
 */
export function useVisitLoadFailed(query: { isError: boolean; dataUpdatedAt: number }): boolean {
  const [openedAt] = useState(() => Date.now());
  return query.isError && query.dataUpdatedAt < openedAt;
}
