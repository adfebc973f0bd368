// Start-up and idle memory of the real program beside the reference program (one window, one web
// view, one line of HTML), both started through the journey harness and measured interleaved.
//  1. start-up: from `main` of the process to the first contentful paint of its main page, both
//     stamps on the clock of the page's performance.timeOrigin; the program at its first start
//     (sign-in screen) and signed in (Home);
//  2. idle memory: the program signed in on Home, the reference on its page, both left idle, then
//     Pss summed over the process and every process it started (resident size printed beside).
// BENCH_STARTUP_RUNS (default 7), BENCH_MEMORY_RUNS (default 3) and BENCH_IDLE_SECONDS
// (default 30) set the runs and the idle time.
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';
import { createUser, signIn, startService } from '../../tests/e2e/harness/service.mjs';
import { median, recordFigure } from '../harness/figures.mjs';
import { programPid, treeMemory } from '../harness/processes.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const reference = path.join(buildDir, 'bench', 'startup', 'startup_reference');
const STARTUP_RUNS = Number(process.env.BENCH_STARTUP_RUNS ?? 7);
const MEMORY_RUNS = Number(process.env.BENCH_MEMORY_RUNS ?? 3);
const IDLE_SECONDS = Number(process.env.BENCH_IDLE_SECONDS ?? 30);
const HOME_READY = 'button[aria-label="Start Recording"]';

// Milliseconds from the process's `main` to the page's first contentful paint.
const FIRST_PAINT = `
  const done = arguments[arguments.length - 1];
  const look = () => {
    const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
    if (paint && window.__ZV_STARTED_AT__) done(performance.timeOrigin + paint.startTime - window.__ZV_STARTED_AT__);
    else setTimeout(look, 20);
  };
  look();
`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function firstPaint(options) {
  const program = await startProgram(options);
  try {
    return await program.driver.executeAsyncScript(FIRST_PAINT);
  } finally {
    await program.stop();
  }
}

// Runs each of `runs` once a round, every other round in reverse order; answers their results.
async function interleaved(rounds, runs) {
  const out = runs.map(() => []);
  for (let i = 0; i < rounds; i++) {
    const order = runs.map((_, j) => j);
    if (i % 2) order.reverse();
    for (const j of order) out[j].push(await runs[j]());
  }
  return out;
}

// A home whose user signed in once through the sign-in screen and left the program on Home:
// the session is sealed in the store file, as it is on a user's every later start.
async function signedInHome(service) {
  const account = await createUser(service);
  const program = await startProgram();
  try {
    await signIn(program.driver, service, account.email, { landing: HOME_READY });
  } finally {
    await program.stop({ keepHome: true });
  }
  return program.home;
}

async function idleMemory(program, ready) {
  try {
    await ready(program.driver);
    await sleep(IDLE_SECONDS * 1000);
    return treeMemory(programPid(program));
  } finally {
    await program.stop();
  }
}

const mib = (x) => `${x.toFixed(0)} MiB`;
const summary = (xs) => `median ${median(xs).toFixed(0)}, min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}`;

function recordStartup(label, program, reference) {
  const [a, b] = [median(program), median(reference)];
  console.log(`  program, ${label}: ${summary(program)} ms`);
  console.log(
    recordFigure({
      figure: `start-up to first contentful paint, ${label}`,
      measured: `${a.toFixed(0)} ms`,
      reference: `${b.toFixed(0)} ms`,
      ratio: a / b,
      target: '<= 1.1x',
      met: a / b <= 1.1,
    }),
  );
}

const service = await startService();
let home;
try {
  home = await signedInHome(service);
  const [signedOut, signedIn, ref] = await interleaved(STARTUP_RUNS, [
    () => firstPaint({}),
    () => firstPaint({ home }),
    () => firstPaint({ binary: reference }),
  ]);
  console.log(`start-up, process main to first contentful paint of main (${STARTUP_RUNS} runs each, interleaved):`);
  console.log(`  reference: ${summary(ref)} ms`);
  recordStartup('first start (sign-in screen)', signedOut, ref);
  recordStartup('signed in (Home)', signedIn, ref);

  const [programMemory, referenceMemory] = await interleaved(MEMORY_RUNS, [
    async () => {
      const user = await createUser(service);
      return idleMemory(await startProgram(), (driver) => signIn(driver, service, user.email, { landing: HOME_READY }));
    },
    async () => idleMemory(await startProgram({ binary: reference }), (driver) => driver.executeAsyncScript(FIRST_PAINT)),
  ]);
  const memory = { a: programMemory, b: referenceMemory };
  const pss = { a: median(memory.a.map((m) => m.pssMiB)), b: median(memory.b.map((m) => m.pssMiB)) };
  const rss = { a: median(memory.a.map((m) => m.rssMiB)), b: median(memory.b.map((m) => m.rssMiB)) };
  console.log(`idle memory after ${IDLE_SECONDS} s, process and every process it started (${MEMORY_RUNS} runs each, medians):`);
  console.log(`  program (signed in, Home): Pss ${mib(pss.a)}, resident ${mib(rss.a)}, ${memory.a[0].processes} processes`);
  console.log(`  reference:                 Pss ${mib(pss.b)}, resident ${mib(rss.b)}, ${memory.b[0].processes} processes`);
  console.log(
    recordFigure({
      figure: 'idle memory (Pss)',
      measured: `${mib(pss.a)} (resident ${mib(rss.a)})`,
      reference: `${mib(pss.b)} (resident ${mib(rss.b)})`,
      ratio: pss.a / pss.b,
      target: '<= 1.25x',
      met: pss.a / pss.b <= 1.25,
    }),
  );
} finally {
  if (home) await rm(home, { recursive: true, force: true });
  await service.close();
}
