/**
 * The items in their order, each key at its first item only: a list the service sends page by
 * page names an item twice when the list moves between two pages, and a list keys its rows by it.
 */
export function firstOfEachKey<T>(items: Iterable<T>, keyOf: (item: T) => string): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const item of items) {
    const key = keyOf(item);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(item);
  }
  return out;
}
