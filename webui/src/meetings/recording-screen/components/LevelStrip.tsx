import { useEffect, useRef } from 'react';
import { useRecordingStore } from '../../recording/stores/useRecordingStore';

export const MAX_LEVEL_BARS = 200;
const BAR_WIDTH = 0.9;
const BAR_MARGIN = 1;
const BAR_PITCH = BAR_WIDTH + 2 * BAR_MARGIN;
const STRIP_WIDTH = MAX_LEVEL_BARS * BAR_PITCH;
const STRIP_HEIGHT = 40;
const BAR_COLOUR = '#FF6B6B';

export const barHeight = (level: number) => Math.max(1, 4 + 78 * level);

/** What drawing the strip needs of a canvas context. */
export type StripContext = Pick<
  CanvasRenderingContext2D,
  'setTransform' | 'clearRect' | 'beginPath' | 'roundRect' | 'fill' | 'fillStyle' | 'globalAlpha'
>;

/**
 * The newest levels as bars, oldest on the left; a new session fills in from the right. Bars
 * are centred and clipped by the strip; silent ones are drawn at a quarter of full opacity.
 */
export function drawLevels(context: StripContext, levels: readonly number[], scale: number): void {
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.clearRect(0, 0, STRIP_WIDTH, STRIP_HEIGHT);
  context.fillStyle = BAR_COLOUR;
  const offset = levels.length - MAX_LEVEL_BARS;
  // One path per opacity: two fills a frame, however many bars.
  for (const [alpha, lit] of [
    [1, true],
    [0.25, false],
  ] as const) {
    context.beginPath();
    for (let index = 0; index < MAX_LEVEL_BARS; index++) {
      const level = offset + index >= 0 ? levels[offset + index] : 0;
      if (level > 0 !== lit) continue;
      const height = barHeight(level);
      context.roundRect(index * BAR_PITCH + BAR_MARGIN, (STRIP_HEIGHT - height) / 2, BAR_WIDTH, height, BAR_WIDTH / 2);
    }
    context.globalAlpha = alpha;
    context.fill();
  }
  context.globalAlpha = 1;
}

/**
 * The level meter. It follows the store by itself and draws at most once a frame, so a level
 * every 80 ms repaints this strip alone and re-renders nothing else on the screen.
 */
export function LevelStrip() {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const scale = window.devicePixelRatio || 1;
    element.width = Math.round(STRIP_WIDTH * scale);
    element.height = Math.round(STRIP_HEIGHT * scale);
    const context = element.getContext('2d');
    if (!context) return;
    let frame = 0;
    let drawn: readonly number[] | null = null;
    const draw = () => {
      frame = 0;
      const levels = useRecordingStore.getState().audioLevels;
      if (levels === drawn) return;
      drawn = levels;
      drawLevels(context, levels, scale);
    };
    draw();
    const unsubscribe = useRecordingStore.subscribe((state) => {
      if (state.audioLevels !== drawn && frame === 0) frame = requestAnimationFrame(draw);
    });
    return () => {
      unsubscribe();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);

  return (
    <div className="flex h-20 w-[85%] items-center justify-center rounded-full bg-[#FFF0F0]" aria-hidden="true">
      <canvas ref={canvas} data-testid="level-strip" className="shrink-0" style={{ width: STRIP_WIDTH, height: STRIP_HEIGHT }} />
    </div>
  );
}
