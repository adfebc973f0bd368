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
    if (!paint || !window.__ZV_STARTED_AT__) return setTimeout(look, 20);
    done({
      origin: performance.timeOrigin - window.__ZV_STARTED_AT__,
      response: nav ? nav.responseEnd : NaN,
      scripts: nav ? nav.domContentLoadedEventEnd : NaN,
      paint: paint.startTime,
    });
  };
  look();
`;

const ROUND_TRIPS = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const times = [];
    for (let i = 0; i < 10; i++) {
      const t0 = performance.now();
      await fetch('app://localhost/__native/invoke/app.version', { method: 'POST', headers: { 'zv-body': 'json' }, body: '{}' });
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[5];
  })().then(done, (e) => done(String(e)));
`;

async function phases(binary) {
  const program = await startProgram(binary ? { binary } : {});
  try {
    const found = await program.driver.executeAsyncScript(PHASES);
    if (!binary) found.roundTrip = await program.driver.executeAsyncScript(ROUND_TRIPS);
    return found;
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
  const m = (key) => String(Math.round(median(list.map((r) => r[key] ?? NaN))));
  console.log(`${which}: main to time origin ${m('origin')} ms; then response ${m('response')}, scripts run ${m('scripts')}, first paint ${m('paint')} ms`);
  if (which === 'program') console.log(`  a native call's round trip once idle: ${m('roundTrip')} ms (median of each run's median of 10)`);
}
