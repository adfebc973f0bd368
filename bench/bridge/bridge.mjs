// Raw-body bridge against the JSON-array path (9.6 MB: 300 s of 16 kHz 16-bit audio).
import path from 'node:path';
import { inPage, repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';

const buildDir = process.env.BUILD_DIR ?? 'build';
const benchApp = path.join(repoRoot, buildDir, 'bench', 'bridge', 'bridge_bench_app');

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

const b = await bridge();
console.log(`bridge 9.6 MB: raw body ${b.raw.toFixed(1)} ms, JSON array ${b.json.toFixed(1)} ms, ratio ${(b.json / b.raw).toFixed(1)}x`);
