import { useEffect, useRef } from 'react';
import { useRecordingStore } from '../../recording/stores/useRecordingStore';

export const MAX_LEVEL_BARS = 200;
const BAR_COLOUR = '#FF6B6B';

export const barHeight = (level: number) => Math.max(1, 4 + 78 * level);

function styleBar(bar: HTMLElement, level: number): void {
  bar.style.height = `${barHeight(level)}px`;
  bar.style.opacity = level > 0 ? '1' : '0.25';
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
 * the right. It follows the store by itself and re-renders nothing else on the screen. A new
 * level moves the oldest bar to the right end and gives it the new height, so each level costs
 * one element's style and a repaint of the strip. No canvas: in this web view its every draw
 * keeps the display's refresh clock running, each tick a round trip between the view's
 * processes, which costs most when the machine is busy.
 */
export function LevelStrip() {
  const strip = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = strip.current;
    if (!element) return;
    const bars: HTMLElement[] = [];
    for (let index = 0; index < MAX_LEVEL_BARS; index++) {
      const bar = document.createElement('span');
      bar.className = 'shrink-0 rounded-full';
      bar.style.width = '0.9px';
      bar.style.margin = '0 1px';
      bar.style.background = BAR_COLOUR;
      bars.push(bar);
    }
    element.replaceChildren(...bars);

    const drawAll = (levels: readonly number[]) => {
      const offset = levels.length - MAX_LEVEL_BARS;
      element.childNodes.forEach((bar, index) => styleBar(bar as HTMLElement, offset + index >= 0 ? levels[offset + index] : 0));
    };
    let drawn = useRecordingStore.getState().audioLevels;
    drawAll(drawn);
    const unsubscribe = useRecordingStore.subscribe((state) => {
      const levels = state.audioLevels;
      if (levels === drawn) return;
      if (onePushed(drawn, levels)) {
        const oldest = element.firstChild as HTMLElement;
        styleBar(oldest, levels[levels.length - 1]);
        element.appendChild(oldest);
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
      <div ref={strip} data-testid="level-strip" className="flex h-10 items-center overflow-hidden" />
    </div>
  );
}
