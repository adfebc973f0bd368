import { useEffect, useRef } from 'react';
import { useRecordingStore } from '../../recording/stores/useRecordingStore';

export const MAX_LEVEL_BARS = 200;
const BAR_COLOUR = '#FF6B6B';
const BAR_WIDTH_PX = 0.9;
// A bar's slot: 0.9 px of bar between 1 px margins.
export const BAR_SLOT_PX = 2.9;
const STRIP_WIDTH_PX = Math.round(MAX_LEVEL_BARS * BAR_SLOT_PX);
const STRIP_HEIGHT_PX = 40;

export const barHeight = (level: number) => Math.max(1, 4 + 78 * level);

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
 * the right. It follows the store by itself and re-renders nothing else on the screen. The bars
 * are drawn on a canvas that slides its own pixels one slot left per level and draws the one new
 * bar: as shapes of the page, every level repainted all 200 rounded bars, which took the page's
 * thread more than twice as long. Bars stand on whole device pixels, so that a bar fills one
 * column of the screen rather than blurring over two, and the slide moves by whole pixels.
 */
export function LevelStrip() {
  const canvasRef = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return;
    const scale = window.devicePixelRatio || 1;
    canvas.width = Math.round(STRIP_WIDTH_PX * scale);
    canvas.height = Math.round(STRIP_HEIGHT_PX * scale);
    // Device pixels throughout: the slide is a copy by a whole number of them.
    const slotX = (slot: number) => Math.round((slot * BAR_SLOT_PX + 1) * scale);
    const slideX = (shift: number) => Math.round(shift * BAR_SLOT_PX * scale);

    // Levels pushed since every bar stood in the slot of its index.
    let shift = 0;
    const drawBar = (index: number, level: number) => {
      const height = barHeight(level) * scale;
      const width = BAR_WIDTH_PX * scale;
      context.globalAlpha = level > 0 ? 1 : 0.25;
      context.beginPath();
      context.roundRect(slotX(index + shift) - slideX(shift), (canvas.height - height) / 2, width, height, width / 2);
      context.fill();
    };
    const drawAll = (levels: readonly number[]) => {
      shift = 0;
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.fillStyle = BAR_COLOUR;
      const offset = levels.length - MAX_LEVEL_BARS;
      for (let index = 0; index < MAX_LEVEL_BARS; index++) drawBar(index, offset + index >= 0 ? levels[offset + index] : 0);
    };
    let drawn = useRecordingStore.getState().audioLevels;
    drawAll(drawn);
    const unsubscribe = useRecordingStore.subscribe((state) => {
      const levels = state.audioLevels;
      if (levels === drawn) return;
      if (onePushed(drawn, levels)) {
        const step = slideX(shift + 1) - slideX(shift);
        shift++;
        // "copy" leaves the freed slot on the right clear.
        context.globalAlpha = 1;
        context.globalCompositeOperation = 'copy';
        context.drawImage(canvas, -step, 0);
        context.globalCompositeOperation = 'source-over';
        drawBar(MAX_LEVEL_BARS - 1, levels[levels.length - 1]);
      } else {
        drawAll(levels);
      }
      drawn = levels;
    });
    return unsubscribe;
  }, []);

  return (
    <div className="flex h-20 w-[85%] items-center justify-center rounded-full bg-[#FFF0F0]" aria-hidden="true">
      <canvas
        ref={canvasRef}
        className="block"
        style={{ width: STRIP_WIDTH_PX, height: STRIP_HEIGHT_PX }}
        data-testid="level-strip"
      />
    </div>
  );
}
