// The figures every benchmark reports for `make bench`'s summary table: one JSON object a line
// in the file BENCH_RESULTS names (nothing is kept when it is unset, e.g. a benchmark run alone).
//   figure    what was measured, e.g. "start-up to first paint"
//   measured  the figure with its unit, as text
//   reference the reference it is compared with, as text ("" when the target is absolute)
//   ratio     measured / reference (null when the target is absolute)
//   target    the target, as text, e.g. "<= 1.3x" or "<= 300 KB"
//   met       whether the target is met
// Shell scripts write the same line with printf.
import { appendFileSync } from 'node:fs';

export function recordFigure({ figure, measured, reference = '', ratio = null, target, met }) {
  const line = JSON.stringify({ figure, measured, reference, ratio, target, met: Boolean(met) });
  if (process.env.BENCH_RESULTS) appendFileSync(process.env.BENCH_RESULTS, line + '\n');
  return line;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
