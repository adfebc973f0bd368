import { act, render } from '@testing-library/react';
import { useRef } from 'react';
import { useNextPage } from './useNextPage';

// The one live observer, fired by the test as a scroll would: jsdom lays nothing out.
interface Watch {
  callback: IntersectionObserverCallback;
  target?: Element;
  options?: IntersectionObserverInit;
}
let live: Watch | null = null;
class FakeIntersectionObserver {
  private readonly entry: Watch;
  constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    this.entry = { callback, options };
    live = this.entry;
  }
  observe(target: Element) {
    this.entry.target = target;
  }
  disconnect() {
    if (live === this.entry) live = null;
  }
}
const markerSeen = (isIntersecting: boolean) =>
  act(() => live?.callback([{ isIntersecting, target: live.target } as IntersectionObserverEntry], {} as IntersectionObserver));

interface ListState {
  hasNextPage: boolean;
  waiting: boolean;
  pagesLoaded: number;
}

function List({ state, fetchNextPage }: { state: ListState; fetchNextPage: () => void }) {
  const root = useRef<HTMLDivElement>(null);
  const marker = useNextPage({ root, ...state, fetchNextPage });
  return (
    <div ref={root}>
      <div ref={marker} data-testid="marker" />
    </div>
  );
}

beforeEach(() => {
  live = null;
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
});
afterEach(() => vi.unstubAllGlobals());

it('asks once the marker nears the view, never while a page is on its way, and again after each page while it stays', () => {
  const fetchNextPage = vi.fn();
  const { rerender } = render(<List state={{ hasNextPage: true, waiting: false, pagesLoaded: 1 }} fetchNextPage={fetchNextPage} />);
  expect(live?.options?.rootMargin).toBe('200px');
  expect(live?.target).toHaveAttribute('data-testid', 'marker');
  expect(fetchNextPage).not.toHaveBeenCalled();

  markerSeen(true);
  expect(fetchNextPage).toHaveBeenCalledTimes(1);

  // The page came in and the marker is still in view: no observer would say so again.
  rerender(<List state={{ hasNextPage: true, waiting: false, pagesLoaded: 2 }} fetchNextPage={fetchNextPage} />);
  expect(fetchNextPage).toHaveBeenCalledTimes(2);

  rerender(<List state={{ hasNextPage: true, waiting: true, pagesLoaded: 2 }} fetchNextPage={fetchNextPage} />);
  markerSeen(true);
  expect(fetchNextPage).toHaveBeenCalledTimes(2);

  markerSeen(false);
  rerender(<List state={{ hasNextPage: true, waiting: false, pagesLoaded: 3 }} fetchNextPage={fetchNextPage} />);
  expect(fetchNextPage).toHaveBeenCalledTimes(2);
});

it('watches nothing and asks for nothing when there is no next page', () => {
  const fetchNextPage = vi.fn();
  const { rerender } = render(<List state={{ hasNextPage: true, waiting: false, pagesLoaded: 1 }} fetchNextPage={fetchNextPage} />);
  markerSeen(true);
  expect(fetchNextPage).toHaveBeenCalledTimes(1);

  rerender(<List state={{ hasNextPage: false, waiting: false, pagesLoaded: 2 }} fetchNextPage={fetchNextPage} />);
  expect(live).toBeNull();
  // A next page again (a search cleared) waits for the marker to be seen anew.
  rerender(<List state={{ hasNextPage: true, waiting: false, pagesLoaded: 2 }} fetchNextPage={fetchNextPage} />);
  expect(fetchNextPage).toHaveBeenCalledTimes(1);
  markerSeen(true);
  expect(fetchNextPage).toHaveBeenCalledTimes(2);
});
