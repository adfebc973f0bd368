import { useEffect, useRef, useState, type RefObject } from 'react';

/** How far below the view the marker may still be when the next page is asked for. */
const NEXT_PAGE_MARGIN = '200px';

export interface NextPageOptions {
  /** The scrolling element the marker sits in. */
  root: RefObject<HTMLElement>;
  /** There is a page to ask for: none after the last one (nor, where the list says so, during a search). */
  hasNextPage: boolean;
  /** Not now: a page is on its way (or the list says so for another reason); asked again once this clears. */
  waiting: boolean;
  /** How many pages are in: the marker is checked again after each. */
  pagesLoaded: number;
  fetchNextPage: () => unknown;
}

/**
 * Asks for a list's next page while the marker it returns, placed after the list, is near the
 * view. Asked again after every page: a page too short to push the marker away leaves it in view,
 * and no observer reports a marker that stays where it is.
 */
export function useNextPage({ root, hasNextPage, waiting, pagesLoaded, fetchNextPage }: NextPageOptions): RefObject<HTMLDivElement> {
  const marker = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);

  useEffect(() => {
    const element = marker.current;
    if (!hasNextPage || !element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => setNear(entries.some((entry) => entry.isIntersecting)), {
      root: root.current,
      rootMargin: NEXT_PAGE_MARGIN,
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      setNear(false);
    };
  }, [root, hasNextPage]);

  useEffect(() => {
    if (near && hasNextPage && !waiting) void fetchNextPage();
  }, [near, hasNextPage, waiting, pagesLoaded, fetchNextPage]);

  return marker;
}
