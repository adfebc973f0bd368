// Where start-up goes, for the program and the reference side by side: from `main` to the page's
// time origin (the native start and the web process), from there to the document's response, to
// the scripts run (DOMContentLoaded end), and to the first contentful paint; medians of
// BENCH_STARTUP_RUNS (default 7) interleaved runs. Printed only: the figures are startup.mjs's.
import path from 'node:path';
import { repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';
import { median } from '../harness/figures.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const reference = path.join(buildDir, 'bench', 'startup', 'startup_reference');
const RUNS = Number(process.env.BENCH_STARTUP_RUNS ?? 7);

const PHASES = `
  const done = arguments[arguments.length - 1];
  const look = () => {
    const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
    const [nav] = performance.getEntriesByType('navigation');
    if (!paint || !window.__ZV_STARTED_AT__ || !nav) return setTimeout(look, 20);
    const resources = performance.getEntriesByType('resource').map((r) => [r.name.replace(/^.*\\//, ''), Math.round(r.startTime), Math.round(r.responseEnd)]);
    done({
      origin: performance.timeOrigin - window.__ZV_STARTED_AT__,
      response: nav.responseEnd,
      scripts: nav.domContentLoadedEventEnd,
      paint: paint.startTime,
      resources,
    });
  };
  look();
`;

async function phases(binary) {
  const program = await startProgram(binary ? { binary } : {});
  try {
    return await program.driver.executeAsyncScript(PHASES);
  } finally {
    await program.stop();
  }
}

const runs = { program: [], reference: [] };
for (let i = 0; i < RUNS; i++) {
  const order = i % 2 ? ['reference', 'program'] : ['program', 'reference'];
  for (const which of order) runs[which].push(await phases(which === 'reference' ? reference : undefined));
}
for (const [which, list] of Object.entries(runs)) {
  const m = (key) => median(list.map((r) => r[key])).toFixed(0);
  console.log(`${which}: main to time origin ${m('origin')} ms; then response ${m('response')}, scripts run ${m('scripts')}, first paint ${m('paint')} ms`);
  if (which === 'program') console.log('  resources (name, start, end) of the last run:', JSON.stringify(list.at(-1).resources));
}
