// Long lists draw only the rows in and near the view. A 2-hour transcript has thousands of
// entries: drawing them all took seconds to open, and every position update walked all of them.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

/** How far beyond the view rows are drawn, so a scroll shows drawn rows before new ones come. */
const OVERSCAN_PX = 800;
/** The view's height until it is laid out. */
const FIRST_VIEW_PX = 900;

export interface WindowedRowsProps {
  count: number;
  /** A row's height before it is drawn and measured. */
  estimate: (index: number) => number;
  renderRow: (index: number) => ReactNode;
}

/** The first index whose row ends below `y`. */
function rowAt(offsets: Float64Array, count: number, y: number): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1] <= y) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** The ancestor that scrolls: the one marked `data-scroller`, else the nearest whose style scrolls. */
function scrollerOf(element: HTMLElement): HTMLElement | null {
  const marked = element.parentElement?.closest<HTMLElement>('[data-scroller]');
  if (marked) return marked;
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(node).overflowY)) return node;
  }
  return null;
}

/**
 * The rows of a list inside a scrolling ancestor, drawn from
 * the view's top to its bottom and a margin around; the rest is empty space of their measured
 * (or, before they were drawn, estimated) height, so the scroll bar and positions stay right.
 */
export function WindowedRows({ count, estimate, renderRow }: WindowedRowsProps) {
  const root = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: FIRST_VIEW_PX });
  const [measured, setMeasured] = useState<ReadonlyMap<number, number>>(() => new Map());
  const observer = useRef<ResizeObserver | null>(null);

  // Measured heights arrive after layout, before paint, for the rows that were just drawn.
  const onResize = useCallback((entries: ResizeObserverEntry[]) => {
    const seen: [number, number][] = [];
    for (const entry of entries) {
      const row = entry.target as HTMLElement;
      if (!row.isConnected) {
        observer.current?.unobserve(row);
        continue;
      }
      const height = row.offsetHeight;
      if (height > 0) seen.push([Number(row.dataset.index), height]);
    }
    if (seen.length === 0) return;
    setMeasured((last) => {
      if (seen.every(([index, height]) => last.get(index) === height)) return last;
      const next = new Map(last);
      for (const [index, height] of seen) next.set(index, height);
      return next;
    });
  }, []);

  const observeRow = useCallback(
    (row: HTMLDivElement | null) => {
      if (!row || typeof ResizeObserver === 'undefined') return;
      observer.current ??= new ResizeObserver(onResize);
      observer.current.observe(row);
    },
    [onResize],
  );

  useEffect(() => {
    const list = root.current;
    const scroller = list && scrollerOf(list);
    if (!list || !scroller) return;
    let frame = 0;
    const follow = () => {
      frame = 0;
      // Where the view is, in the list's own terms: other content may stand above it.
      const top = Math.max(0, scroller.getBoundingClientRect().top - list.getBoundingClientRect().top);
      const height = scroller.clientHeight;
      setView((last) => (last.top === top && (last.height === height || height === 0) ? last : { top, height: height || last.height }));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(follow);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(follow);
    resize?.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      resize?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  useEffect(() => () => observer.current?.disconnect(), []);

  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + (measured.get(i) ?? estimate(i));
  const first = rowAt(offsets, count, Math.max(0, view.top - OVERSCAN_PX));
  const end = Math.min(count, rowAt(offsets, count, view.top + view.height + OVERSCAN_PX) + 1);
  const rows: ReactNode[] = [];
  for (let i = first; i < end; i++) {
    rows.push(
      // flow-root: a row's own margins count in its measured height.
      <div key={i} data-index={i} ref={observeRow} className="flow-root">
        {renderRow(i)}
      </div>,
    );
  }
  return (
    <div ref={root} className="relative" style={{ height: offsets[count] }}>
      <div className="absolute inset-x-0" style={{ top: offsets[first] }}>
        {rows}
      </div>
    </div>
  );
}
