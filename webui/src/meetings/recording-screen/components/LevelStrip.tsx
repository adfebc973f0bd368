import { useEffect, useRef } from 'react';
import { useRecordingStore } from '../../recording/stores/useRecordingStore';

export const MAX_LEVEL_BARS = 200;
const BAR_COLOUR = '#FF6B6B';
const SVG_NS = 'http://www.w3.org/2000/svg';
const BAR_WIDTH_PX = 0.9;
// A bar's slot: 0.9 px of bar between 1 px margins.
export const BAR_SLOT_PX = 2.9;
const STRIP_WIDTH_PX = Math.round(MAX_LEVEL_BARS * BAR_SLOT_PX);
const STRIP_HEIGHT_PX = 40;

// Bars and the row's slide stand on whole pixels, so that a bar fills one column of the screen
// rather than blurring over two; the gaps between bars stay as they are while the row slides.
const slotX = (slot: number) => Math.round(slot * BAR_SLOT_PX + 1);
const slideX = (shift: number) => Math.round(shift * BAR_SLOT_PX);

export const barHeight = (level: number) => Math.max(1, 4 + 78 * level);

function styleBar(bar: SVGRectElement, level: number, slot: number): void {
  const height = barHeight(level);
  bar.setAttribute('x', String(slotX(slot)));
  bar.setAttribute('y', String((STRIP_HEIGHT_PX - height) / 2));
  bar.setAttribute('height', String(height));
  // A lone fill draws the same through fill-opacity as through opacity, without a layer of its own.
  bar.setAttribute('fill-opacity', level > 0 ? '1' : '0.25');
}

// True when `next` is `drawn` with one level pushed (the oldest dropped once the list is full).
function onePushed(drawn: readonly number[], next: readonly number[]): boolean {
  const full = drawn.length === MAX_LEVEL_BARS;
  if (next.length !== (full ? MAX_LEVEL_BARS : drawn.length + 1)) return false;
  const from = full ? 1 : 0;
  for (let index = 0; index < next.length - 1; index++) if (next[index] !== drawn[from + index]) return false;
  return true;
}

/**
 * The level meter: the newest levels as bars, oldest on the left; a new session fills in from
 * the right. It follows the store by itself and re-renders nothing else on the screen. Each bar
 * has a slot of its own on a row that slides left one slot per level: a new level moves the
 * oldest bar to the free slot on the right, so it costs one element's style and a repaint of the
 * strip, and no layout of the other 199 (a row of 200 laid-out items took ten times as long to
 * lay out). The bars are shapes of one drawing rather than page elements: 200 positioned
 * elements are 200 layers to paint, which took the page's thread twice as long per level. No
 * canvas: in this web view its every draw keeps the display's refresh clock running, each tick
 * a round trip between the view's processes, which costs most when the machine is busy.
 */
export function LevelStrip() {
  const row = useRef<SVGGElement>(null);

  useEffect(() => {
    const element = row.current;
    if (!element) return;
    const bars: SVGRectElement[] = [];
    for (let index = 0; index < MAX_LEVEL_BARS; index++) {
      const bar = document.createElementNS(SVG_NS, 'rect');
      bar.setAttribute('width', String(BAR_WIDTH_PX));
      bar.setAttribute('rx', String(BAR_WIDTH_PX / 2));
      bar.setAttribute('fill', BAR_COLOUR);
      bars.push(bar);
    }
    element.replaceChildren(...bars);

    // Levels pushed since every bar stood in the slot of its index; bars[shift] is the oldest.
    let shift = 0;
    const drawAll = (levels: readonly number[]) => {
      shift = 0;
      element.removeAttribute('transform');
      const offset = levels.length - MAX_LEVEL_BARS;
      bars.forEach((bar, index) => styleBar(bar, offset + index >= 0 ? levels[offset + index] : 0, index));
    };
    let drawn = useRecordingStore.getState().audioLevels;
    drawAll(drawn);
    const unsubscribe = useRecordingStore.subscribe((state) => {
      const levels = state.audioLevels;
      if (levels === drawn) return;
      // Every bar moved once: back to the first slots rather than ever further right.
      if (onePushed(drawn, levels) && shift < MAX_LEVEL_BARS) {
        styleBar(bars[shift], levels[levels.length - 1], shift + MAX_LEVEL_BARS);
        shift++;
        element.setAttribute('transform', `translate(${-slideX(shift)} 0)`);
      } else {
        drawAll(levels);
      }
      drawn = levels;
    });
    return () => {
      unsubscribe();
      element.replaceChildren();
    };
  }, []);

  return (
    <div className="flex h-20 w-[85%] items-center justify-center rounded-full bg-[#FFF0F0]" aria-hidden="true">
      <svg className="block" width={STRIP_WIDTH_PX} height={STRIP_HEIGHT_PX}>
        <g ref={row} data-testid="level-strip" />
      </svg>
    </div>
  );
}
