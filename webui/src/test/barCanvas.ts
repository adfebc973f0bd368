import { vi } from 'vitest';

export interface DrawnBar {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
  alpha: number;
}

/**
 * A 2D context that keeps what is drawn on it as the rounded bars it is made of, so that a test
 * can read back what a canvas shows. It knows only what a bar chart needs: rounded rectangles
 * filled one path at a time, clearing, and the canvas copied onto itself with "copy" (a slide,
 * which leaves the uncovered part clear). Anything else fails the test rather than draw nothing.
 */
export function barCanvas() {
  let bars: DrawnBar[] = [];
  let path: Omit<DrawnBar, 'alpha'> | null = null;
  let canvas: HTMLCanvasElement | null = null;
  const counts = { fills: 0, clears: 0, slides: 0 };
  const context = {
    fillStyle: '#000000',
    globalAlpha: 1,
    globalCompositeOperation: 'source-over',
    beginPath() {
      path = null;
    },
    roundRect(x: number, y: number, width: number, height: number, radius: number) {
      path = { x, y, width, height, radius };
    },
    fill() {
      if (!path) throw new Error('fill without a path');
      bars.push({ ...path, alpha: context.globalAlpha });
      counts.fills++;
    },
    clearRect(x: number, y: number, width: number, height: number) {
      if (y > 0 || height < (canvas?.height ?? 0)) throw new Error('only whole columns are cleared');
      bars = bars.filter((bar) => bar.x + bar.width <= x || bar.x >= x + width);
      counts.clears++;
    },
    drawImage(source: unknown, dx: number, dy: number) {
      if (source !== canvas || dy !== 0 || context.globalCompositeOperation !== 'copy') throw new Error('only a slide is known');
      const width = canvas?.width ?? 0;
      bars = bars.map((bar) => ({ ...bar, x: bar.x + dx })).filter((bar) => bar.x + bar.width > 0 && bar.x < width);
      counts.slides++;
    },
  };
  const drawOn = (target: HTMLCanvasElement) => {
    canvas = target;
    return context as unknown as CanvasRenderingContext2D;
  };
  const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    return drawOn(this);
  } as unknown as HTMLCanvasElement['getContext']);
  return {
    /** The bars on the canvas, left to right, in the canvas's own pixels. */
    bars: () => [...bars].sort((a, b) => a.x - b.x),
    counts,
    restore: () => getContext.mockRestore(),
  };
}
