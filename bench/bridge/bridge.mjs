// Raw-body bridge against the JSON-array path (9.6 MB: 300 s of 16 kHz 16-bit audio), and
// start-up to first paint with idle memory of the program and its web processes.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { inPage, repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';

const buildDir = process.env.BUILD_DIR ?? 'build';
const benchApp = path.join(repoRoot, buildDir, 'bench', 'bridge', 'bridge_bench_app');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function bridge() {
  const program = await startProgram({ binary: benchApp });
  try {
    const result = await inPage(
      program.driver,
      `async (call) => {
        const bytes = new Uint8Array(300 * 16000 * 2).map((_, i) => (i * 31) & 255);
        const expected = bytes.reduce((a, b) => a + b, 0);
        const time = async (fn, runs) => {
          const ms = [];
          for (let i = 0; i < runs; i++) {
            const t0 = performance.now();
            const answer = await fn();
            ms.push(performance.now() - t0);
            if (answer.count !== bytes.length || answer.sum !== expected) throw 'wrong answer ' + JSON.stringify(answer);
          }
          return ms.sort((a, b) => a - b)[Math.floor(runs / 2)];
        };
        const raw = await time(() => call('bench_echo', bytes), 9);
        const json = await time(() => call('bench_echo', { data: Array.from(bytes) }), 3);
        return { raw, json };
      }`,
    );
    if (result.error) throw new Error(result.error);
    return result.ok;
  } finally {
    await program.stop();
  }
}

function processTree(pid) {
  const out = [pid];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(...processTree(Number(entry)));
    } catch {
      // gone
    }
  }
  return out;
}

function rssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
}

function startEpochMs(pid) {
  const ticks = 100; // USER_HZ
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const btime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]);
  return btime * 1000 + (startTicks * 1000) / ticks;
}

async function startup(runs) {
  const firstPaint = [];
  const memory = [];
  for (let i = 0; i < runs; i++) {
    const program = await startProgram();
    try {
      const pid = Number(execFileSync('pgrep', ['-n', '-x', 'zorpavello']).toString().trim());
      const paint = await program.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const look = () => {
          const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
          if (e) done(performance.timeOrigin + e.startTime);
          else setTimeout(look, 20);
        };
        look();
      `);
      firstPaint.push(paint - startEpochMs(pid));
      await new Promise((r) => setTimeout(r, 3000));
      memory.push(processTree(pid).reduce((sum, p) => sum + rssKiB(p), 0) / 1024);
    } finally {
      await program.stop();
    }
  }
  return { firstPaint: median(firstPaint), memory: median(memory) };
}

const b = await bridge();
console.log(`bridge 9.6 MB: raw body ${b.raw.toFixed(1)} ms, JSON array ${b.json.toFixed(1)} ms, ratio ${(b.json / b.raw).toFixed(1)}x`);
const s = await startup(5);
console.log(`start-up to first paint (median of 5): ${s.firstPaint.toFixed(0)} ms; idle resident memory with web processes: ${s.memory.toFixed(0)} MiB`);
