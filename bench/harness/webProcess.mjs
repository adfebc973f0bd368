// The memory of a program's web process (its Pss: pages it shares count by their share), sampled
// while a piece of work runs.
import { readFile, readdir } from 'node:fs/promises';

// The web process of this program: the one whose HOME is the program's own.
export async function webProcess(home) {
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const comm = (await readFile(`/proc/${pid}/comm`, 'utf8')).trim();
      if (!comm.startsWith('WebKitWebProces')) continue;
      const environ = await readFile(`/proc/${pid}/environ`, 'latin1');
      if (environ.split('\0').includes(`HOME=${home}`)) return pid;
    } catch {
      // gone, or not ours
    }
  }
  throw new Error('no web process found');
}

export async function pssBytes(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
}

// Samples the web process's Pss until `work` ends; answers the work's result, its
// wall time and the peak growth over the size before it.
export async function measured(pid, work) {
  const before = await pssBytes(pid);
  let peak = before;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await pssBytes(pid).catch(() => peak));
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const t0 = Date.now();
  try {
    const result = await work();
    return { result, ms: Date.now() - t0, growth: Math.max(peak, await pssBytes(pid)) - before };
  } finally {
    sampling = false;
    await sampler;
  }
}
