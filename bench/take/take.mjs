// The cost of a live take in the real program, with WebKit's mock microphone and the stand-in's
// streaming socket, and what a saved take leaves behind:
//  1. CPU: utime+stime of the program and every process it started over a window of the take,
//     minus the same window idle on Home, in % of one core, with the floating bar hidden and then
//     shown; beside it the same for the reference program (bench/take/reference_take.cpp), whose
//     page only captures, as the take's multiple of what capture itself costs, and then captures
//     while drawing a level strip and a clock as the Recording screen must, which tells the cost
//     of any such screen apart from the rest of the program;
//  2. the main window's script thread: the probe during the take minus the probe idle;
//  3. memory: Pss of the same processes on Home after a take was saved, against Pss on Home
//     before it, both settled; beside it what the reference's capture of the same length leaves
//     once stopped.
// BENCH_TAKE_SECONDS (default 600) sets the take's length, BENCH_WINDOW_SECONDS (default 30) the
// CPU windows, BENCH_SETTLE_SECONDS (default 30) the wait on Home before each memory reading.
// BENCH_TAKE_BINARIES (programs separated by ":") measures builds against each other, one take
// of each in turn for BENCH_TAKE_ROUNDS rounds (default 1), and prints the medians per build;
// only a run of the default build records figures.
import { readFileSync, readdirSync } from 'node:fs';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { inPage, programPath, repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';
import { recordFor, saveReviewed, startRecording, stopRecording } from '../../tests/e2e/harness/recording.mjs';
import { createUser, poll, signIn, startService } from '../../tests/e2e/harness/service.mjs';
import { median, recordFigure } from '../harness/figures.mjs';
import { probe } from '../harness/probe.mjs';
import { TICKS_PER_SECOND, cpuTicks, privateKiB, processTree, programPid, pssKiB, treeLocalKiB } from '../harness/processes.mjs';

const TAKE_SECONDS = Number(process.env.BENCH_TAKE_SECONDS ?? 600);
const WINDOW_SECONDS = Number(process.env.BENCH_WINDOW_SECONDS ?? 30);
const SETTLE_SECONDS = Number(process.env.BENCH_SETTLE_SECONDS ?? 30);
const ROUNDS = Number(process.env.BENCH_TAKE_ROUNDS ?? 1);
const BINARIES = (process.env.BENCH_TAKE_BINARIES ?? programPath).split(':').filter(Boolean);
const PROBE_SECONDS = 10;
// Time the take needs before the CPU window: the socket open and the first chunks sent.
const WARM_UP_SECONDS = 3;

const REFERENCE = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build', 'bench', 'take', 'take_reference');

const sleep = (seconds) => new Promise((r) => setTimeout(r, seconds * 1000));

function comm(pid, task = pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// Ticks per thread, keyed "process/thread", for saying where a window's CPU went.
function threadTicks(pids) {
  const out = new Map();
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const key = `${comm(pid)}/${comm(pid, task)}`;
        out.set(key, (out.get(key) ?? 0) + Number(f[11]) + Number(f[12]));
      } catch {
        // gone
      }
    }
  }
  return out;
}

// CPU of the tree over a window: % of one core, and the threads that took most of it.
async function cpuWindow(pid, seconds) {
  const pids = processTree(pid);
  const threadsBefore = threadTicks(pids);
  const before = cpuTicks(pids);
  const t0 = process.hrtime.bigint();
  await sleep(seconds);
  const ticks = cpuTicks(pids) - before;
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const threads = [...threadTicks(pids)]
    .map(([name, t]) => [name, t - (threadsBefore.get(name) ?? 0)])
    .filter(([, t]) => t > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, Number(process.env.BENCH_TAKE_THREADS ?? 6))
    .map(([name, t]) => `${name} ${((t / TICKS_PER_SECOND / wall) * 100).toFixed(1)} %`);
  return { percent: (ticks / TICKS_PER_SECOND / wall) * 100, threads };
}

function memoryByProcess(pid) {
  const pids = processTree(pid);
  const processes = pids.map((p) => ({ name: comm(p), pssKiB: pssKiB([p]), privateKiB: privateKiB([p]) }));
  return Object.assign(processes, { local: treeLocalKiB(pids) });
}

// The save job leaves the WAV and the transcript in the user's folder.
async function savedTakeOnDisk(home) {
  const root = path.join(home, 'Downloads', 'Zorpavello');
  for (const user of await readdir(root).catch(() => [])) {
    for (const take of await readdir(path.join(root, user)).catch(() => [])) {
      const files = await readdir(path.join(root, user, take)).catch(() => []);
      if (files.includes('recording.wav') && files.includes('transcript.json')) return true;
    }
  }
  return false;
}

async function measureTake(service, binary) {
  const account = await createUser(service);
  const program = await startProgram({ binary });
  try {
    const { driver } = program;
    await signIn(driver, service, account.email);
    const pid = programPid(program);

    await sleep(SETTLE_SECONDS);
    const idleMemory = memoryByProcess(pid);
    const idleCpu = await cpuWindow(pid, WINDOW_SECONDS);
    const idleProbe = await probe(driver, PROBE_SECONDS);

    const takeStart = Date.now();
    await startRecording(driver);
    await sleep(WARM_UP_SECONDS);
    const takeCpu = await cpuWindow(pid, WINDOW_SECONDS);
    const takeProbe = await probe(driver, PROBE_SECONDS);
    const shown = await inPage(driver, `async (call) => call('window.show', { label: 'floater' })`);
    if (shown.error) throw new Error(`the floating bar did not show: ${shown.error}`);
    await sleep(WARM_UP_SECONDS);
    const floaterCpu = await cpuWindow(pid, WINDOW_SECONDS);
    await inPage(driver, `async (call) => call('window.hide', { label: 'floater' })`);
    const left = TAKE_SECONDS - (Date.now() - takeStart) / 1000 - 5;
    if (left > 0) await sleep(left);
    await recordFor(driver, TAKE_SECONDS);
    const takeMemory = memoryByProcess(pid);
    const stream = (await service.control('GET', '/streams')).streams.at(-1);
    if (!stream || stream.frames < WINDOW_SECONDS * 10) throw new Error('the live socket did not carry the take');
    await stopRecording(driver, { timeoutMs: 60_000 + TAKE_SECONDS * 100 });
    await saveReviewed(driver);
    await poll(() => savedTakeOnDisk(program.home), 60_000 + TAKE_SECONDS * 100, 'the saved take on disk');

    await sleep(SETTLE_SECONDS);
    const afterMemory = memoryByProcess(pid);
    return { idleMemory, takeMemory, afterMemory, idleCpu, takeCpu, floaterCpu, idleProbe, takeProbe };
  } finally {
    await program.stop();
  }
}

// The reference: idle on its page, then capturing, over the same windows.
async function measureReference() {
  const program = await startProgram({ binary: REFERENCE });
  try {
    const { driver } = program;
    const pid = programPid(program);
    await driver.wait(() => driver.executeScript('return typeof window.startCapture === "function"'), 30_000, 'the page');
    await sleep(SETTLE_SECONDS);
    const idleMemory = memoryByProcess(pid);
    const idleCpu = await cpuWindow(pid, WINDOW_SECONDS);
    await driver.manage().setTimeouts({ script: 30_000 });
    const call = (name) =>
      driver.executeAsyncScript(`const done = arguments[0]; window.${name}().then(() => done(), (e) => done(String(e)));`);
    const captureStart = Date.now();
    await call('startCapture');
    await sleep(WARM_UP_SECONDS);
    const before = await driver.executeScript('return window.capture.quanta');
    const takeCpu = await cpuWindow(pid, WINDOW_SECONDS);
    const quanta = (await driver.executeScript('return window.capture.quanta')) - before;
    // 125 quanta a second at 16 kHz; a capture that stalled would make the reference look cheap.
    if (quanta < WINDOW_SECONDS * 100) throw new Error(`the reference captured ${quanta} quanta in ${WINDOW_SECONDS} s`);
    await driver.executeScript('window.startDisplay()');
    await sleep(WARM_UP_SECONDS);
    const displayCpu = await cpuWindow(pid, WINDOW_SECONDS);
    // As long as the take, so that what capture leaves behind is measured on the same terms.
    const left = TAKE_SECONDS - (Date.now() - captureStart) / 1000;
    if (left > 0) await sleep(left);
    await call('stopCapture');
    await sleep(SETTLE_SECONDS);
    const afterMemory = memoryByProcess(pid);
    return { idleCpu, takeCpu, displayCpu, idleMemory, afterMemory };
  } finally {
    await program.stop();
  }
}

const total = (memory, key = 'pssKiB') => memory.reduce((sum, p) => sum + p[key], 0) / 1024;
const localMiB = (memory) => (memory.local.anonKiB + memory.local.fileKiB) / 1024;

function figuresOf(run) {
  return {
    cpu: run.takeCpu.percent - run.idleCpu.percent,
    floaterCpu: run.floaterCpu.percent - run.idleCpu.percent,
    mainThread: run.takeProbe.msPerSecond - run.idleProbe.msPerSecond,
    idleMiB: total(run.idleMemory),
    afterMiB: total(run.afterMemory),
    localRatio: localMiB(run.afterMemory) / localMiB(run.idleMemory),
    ...memoryGrowth(run),
  };
}

function describe(binary, run) {
  console.log(`${binary}`);
  console.log(`  CPU idle on Home:       ${run.idleCpu.percent.toFixed(1)} % of one core (${run.idleCpu.threads.join(', ')})`);
  console.log(`  CPU during the take:    ${run.takeCpu.percent.toFixed(1)} % of one core (${run.takeCpu.threads.join(', ')})`);
  console.log(`  ... with the bar shown: ${run.floaterCpu.percent.toFixed(1)} % of one core (${run.floaterCpu.threads.join(', ')})`);
  console.log(`  main thread idle/take:  ${run.idleProbe.msPerSecond.toFixed(1)} / ${run.takeProbe.msPerSecond.toFixed(1)} ms per second`);
  describeMemory(run, ['idle', 'end of take', 'after'], ['idleMemory', 'takeMemory', 'afterMemory']);
}

// Pss and private memory per process at each reading, and the tree-local figure before and after.
function describeMemory(run, labels, keys) {
  const readings = keys.map((k) => run[k]);
  for (const [label, key] of [
    ['Pss', 'pssKiB'],
    ['private', 'privateKiB'],
  ]) {
    const mib = (memory, i) => ((memory[i]?.[key] ?? 0) / 1024).toFixed(0);
    const rows = readings[0].map((p, i) => `${p.name} ${readings.map((m) => mib(m, i)).join(' / ')}`);
    const sums = readings.map((m) => total(m, key).toFixed(0)).join(' / ');
    console.log(`  ${label} ${labels.join(' / ')}: ${sums} MiB (${rows.join(', ')})`);
  }
  const [first, last] = [readings[0], readings.at(-1)];
  const parts = (memory) => `${(memory.local.anonKiB / 1024).toFixed(0)} + ${(memory.local.fileKiB / 1024).toFixed(0)}`;
  console.log(
    `  tree-local ${labels[0]} / ${labels.at(-1)}: ${localMiB(first).toFixed(0)} / ${localMiB(last).toFixed(0)} MiB ` +
      `(${(localMiB(last) / localMiB(first)).toFixed(3)}x; anonymous + files: ${parts(first)} / ${parts(last)})`,
  );
}

// What a take (or the reference's capture) left behind once released: Pss and tree-local MiB.
function memoryGrowth(run) {
  return {
    growthMiB: total(run.afterMemory) - total(run.idleMemory),
    localGrowthMiB: localMiB(run.afterMemory) - localMiB(run.idleMemory),
  };
}

const service = await startService();
try {
  const runs = new Map(BINARIES.map((b) => [b, []]));
  const references = [];
  for (let round = 0; round < ROUNDS; round++) {
    const reference = await measureReference();
    console.log('reference (capture only)');
    console.log(`  CPU idle on its page:   ${reference.idleCpu.percent.toFixed(1)} % of one core (${reference.idleCpu.threads.join(', ')})`);
    console.log(`  CPU capturing:          ${reference.takeCpu.percent.toFixed(1)} % of one core (${reference.takeCpu.threads.join(', ')})`);
    console.log(`  ... drawing a strip:    ${reference.displayCpu.percent.toFixed(1)} % of one core (${reference.displayCpu.threads.join(', ')})`);
    describeMemory(reference, ['idle', 'after'], ['idleMemory', 'afterMemory']);
    references.push({
      cpu: reference.takeCpu.percent - reference.idleCpu.percent,
      displayCpu: reference.displayCpu.percent - reference.idleCpu.percent,
      ...memoryGrowth(reference),
    });
    for (const binary of BINARIES) {
      const run = await measureTake(service, binary);
      describe(binary, run);
      runs.get(binary).push(figuresOf(run));
    }
  }
  const summary = [...runs].map(([binary, list]) => ({
    binary,
    cpu: median(list.map((f) => f.cpu)),
    floaterCpu: median(list.map((f) => f.floaterCpu)),
    mainThread: median(list.map((f) => f.mainThread)),
    idleMiB: median(list.map((f) => f.idleMiB)),
    afterMiB: median(list.map((f) => f.afterMiB)),
    ratio: median(list.map((f) => f.afterMiB / f.idleMiB)),
    localRatio: median(list.map((f) => f.localRatio)),
    growthMiB: median(list.map((f) => f.growthMiB)),
    localGrowthMiB: median(list.map((f) => f.localGrowthMiB)),
  }));
  const captureCpu = median(references.map((r) => r.cpu));
  const displayCpu = median(references.map((r) => r.displayCpu));
  const captureGrowth = median(references.map((r) => r.growthMiB));
  const captureLocalGrowth = median(references.map((r) => r.localGrowthMiB));
  console.log(`medians of ${ROUNDS} round(s), ${TAKE_SECONDS} s takes, ${WINDOW_SECONDS} s CPU windows:`);
  console.log(
    `  reference: CPU ${captureCpu.toFixed(1)} % of one core over idle, ${displayCpu.toFixed(1)} % drawing a strip and a clock; a capture leaves ` +
      `${captureGrowth.toFixed(0)} MiB Pss (${captureLocalGrowth.toFixed(0)} MiB tree-local) once stopped`,
  );
  for (const s of summary) {
    console.log(
      `  ${s.binary}: CPU ${s.cpu.toFixed(1)} % of one core (${(s.cpu / captureCpu).toFixed(2)}x the reference; ` +
        `bar shown ${s.floaterCpu.toFixed(1)} %, ${(s.floaterCpu / captureCpu).toFixed(2)}x; ` +
        `${(s.cpu / displayCpu).toFixed(2)}x and ${(s.floaterCpu / displayCpu).toFixed(2)}x the reference drawing), main thread ${s.mainThread.toFixed(1)} ms/s, ` +
        `Pss ${s.idleMiB.toFixed(0)} -> ${s.afterMiB.toFixed(0)} MiB (${s.ratio.toFixed(3)}x; tree-local ${s.localRatio.toFixed(3)}x); ` +
        `a take leaves ${s.growthMiB.toFixed(0)} MiB Pss (${s.localGrowthMiB.toFixed(0)} MiB tree-local), ` +
        `${Math.abs(s.growthMiB - captureGrowth).toFixed(0)} MiB ${s.growthMiB >= captureGrowth ? 'more' : 'less'} than capture alone`,
    );
  }
  if (BINARIES.length === 1 && BINARIES[0] === programPath) {
    const [s] = summary;
    for (const [label, cpu, limit] of [
      ['bar hidden', s.cpu, 1.1],
      ['bar shown', s.floaterCpu, 1.2],
    ]) {
      recordFigure({
        figure: `CPU of a live take over idle vs capture alone, ${label}`,
        measured: `${cpu.toFixed(1)} % of one core`,
        reference: `${captureCpu.toFixed(1)} % capture only (${displayCpu.toFixed(1)} % drawing a strip and a clock)`,
        ratio: cpu / captureCpu,
        target: `<= ${limit}x`,
        met: cpu / captureCpu <= limit,
      });
    }
    // What the take costs beyond any screen that shows a capture: the program also streams
    // every chunk to the service and shows its results, which the reference does not.
    recordFigure({
      figure: 'CPU of a live take over idle vs the reference drawing a strip and a clock',
      measured: `${s.cpu.toFixed(1)} % of one core`,
      reference: `${displayCpu.toFixed(1)} % drawing a strip and a clock`,
      ratio: s.cpu / displayCpu,
      target: '<= 1.05x',
      met: s.cpu / displayCpu <= 1.05,
    });
    recordFigure({
      figure: 'main thread during a take (minus idle)',
      measured: `${s.mainThread.toFixed(1)} ms/s`,
      target: '<= 20 ms/s',
      met: s.mainThread <= 20,
    });
    recordFigure({
      figure: `memory after a ${TAKE_SECONDS} s take (Pss)`,
      measured: `${s.afterMiB.toFixed(0)} MiB`,
      reference: `${s.idleMiB.toFixed(0)} MiB idle; capture alone leaves ${captureGrowth.toFixed(0)} MiB`,
      ratio: s.ratio,
      target: '<= 1.05x',
      met: s.ratio <= 1.05,
    });
    recordFigure({
      figure: `memory a ${TAKE_SECONDS} s take leaves beyond what capture alone leaves (Pss)`,
      measured: `${s.growthMiB.toFixed(0)} MiB`,
      reference: `capture alone leaves ${captureGrowth.toFixed(0)} MiB`,
      target: '<= capture + 5 MiB',
      met: s.growthMiB <= captureGrowth + 5,
    });
  }
} finally {
  await service.close();
}
