// Raw-body bridge against the JSON-array path (9.6 MB: 300 s of 16 kHz 16-bit audio), and the
// other direction: a 230 MB file read by fs.read_file whole and by a file handle in 4 MiB pieces,
// each beside the raw-body direction's time per byte.
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { inPage, repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';
import { recordFigure } from '../harness/figures.mjs';

const READ_BYTES = 230 * 1000 * 1000;

const buildDir = process.env.BUILD_DIR ?? 'build';
const benchApp = path.join(repoRoot, buildDir, 'bench', 'bridge', 'bridge_bench_app');

async function bridge() {
  const program = await startProgram({ binary: benchApp });
  try {
    await program.driver.manage().setTimeouts({ script: 120_000 });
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
    const file = path.join(program.home, 'Downloads', 'bridge-read.bin');
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, Buffer.alloc(READ_BYTES, 7));
    // Once each: a read of this size is a figure of its own, not a loop.
    const read = await inPage(
      program.driver,
      `async (call) => {
        const path = ${JSON.stringify(file)};
        let t0 = performance.now();
        const whole = await call('fs.read_file', { path });
        const readFile = performance.now() - t0;
        if (!(whole instanceof Uint8Array) || whole.length !== ${READ_BYTES}) throw 'fs.read_file answered ' + whole.length;
        t0 = performance.now();
        const rid = await call('fs.open', { path, options: { read: true } });
        let got = 0;
        for (;;) {
          const piece = await call('fs.read', { rid, len: 4 << 20 });
          if (piece.length === 0) break;
          got += piece.length;
        }
        const handle = performance.now() - t0;
        await call('resources.close', { rid });
        if (got !== ${READ_BYTES}) throw 'fs.read gave ' + got;
        return { readFile, handle };
      }`,
    );
    if (read.error) throw new Error(read.error);
    return { ...result.ok, ...read.ok };
  } finally {
    await program.stop();
  }
}

const b = await bridge();
console.log(`bridge 9.6 MB: raw body ${b.raw.toFixed(1)} ms, JSON array ${b.json.toFixed(1)} ms, ratio ${(b.json / b.raw).toFixed(1)}x`);
// Time per byte against the raw body's, page to shell.
const RAW_BYTES = 300 * 16000 * 2;
const perByte = (ms, bytes) => ms / bytes;
const rawMBs = RAW_BYTES / 1e6 / (b.raw / 1000);
for (const [name, ms] of [['readFile', b.readFile], ['FileHandle.read in 4 MiB pieces', b.handle]]) {
  const ratio = perByte(ms, READ_BYTES) / perByte(b.raw, RAW_BYTES);
  console.log(`bridge 230 MB by ${name}: ${ms.toFixed(0)} ms (${(READ_BYTES / 1e6 / (ms / 1000)).toFixed(0)} MB/s), ${ratio.toFixed(2)}x the raw body's time per byte (${rawMBs.toFixed(0)} MB/s)`);
  recordFigure({
    figure: `bridge: 230 MB by ${name}`,
    measured: `${ms.toFixed(0)} ms`,
    reference: `raw body page to shell ${rawMBs.toFixed(0)} MB/s (${ratio.toFixed(2)}x per byte)`,
    target: '<= 1000 ms',
    met: ms <= 1000,
  });
}
