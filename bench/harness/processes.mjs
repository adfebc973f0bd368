// The program and every process it started (its web and network processes), measured from /proc.
import { readFileSync, readdirSync } from 'node:fs';

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

function children() {
  const byParent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = parentOf(entry);
      byParent.set(ppid, [...(byParent.get(ppid) ?? []), Number(entry)]);
    } catch {
      // gone
    }
  }
  return byParent;
}

// `pid` and its descendants.
export function processTree(pid) {
  const byParent = children();
  const out = [];
  const visit = (p) => {
    out.push(p);
    for (const c of byParent.get(p) ?? []) visit(c);
  };
  visit(pid);
  return out;
}

// The program a harness started: the web driver launches it, so it is the driver's child.
export function programPid(program) {
  const pid = (children().get(program.driverPid) ?? [])[0];
  if (!pid) throw new Error('the program is not running');
  return pid;
}

function field(pid, file, pattern) {
  try {
    return Number(pattern.exec(readFileSync(`/proc/${pid}/${file}`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// Proportional set size: shared pages are split among the processes that map them, so the sum
// over processes counts each page once (resident size counts it in every process).
export const pssKiB = (pids) => pids.reduce((sum, p) => sum + field(p, 'smaps_rollup', /^Pss:\s+(\d+)/m), 0);
// Pages only this process maps (Private_Clean + Private_Dirty): what it grew itself, unlike Pss,
// which also moves when another process maps or drops a shared page.
export const privateKiB = (pids) =>
  pids.reduce(
    (sum, p) =>
      sum + field(p, 'smaps_rollup', /^Private_Clean:\s+(\d+)/m) + field(p, 'smaps_rollup', /^Private_Dirty:\s+(\d+)/m),
    0,
  );
// The tree's memory as if nothing else ran: its anonymous pages by Pss (shared only among its own
// processes) plus each mapped file's resident pages once, taken from the process that maps most
// of it. On a shared machine Pss moves by tens of MiB when another program starts or stops
// mapping the same libraries; this figure does not.
export function treeLocalKiB(pids) {
  let anonKiB = 0;
  const fileKiB = new Map();
  for (const p of pids) {
    let text = '';
    try {
      text = readFileSync(`/proc/${p}/smaps`, 'utf8');
    } catch {
      continue;
    }
    const own = new Map();
    let file = null;
    for (const line of text.split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        const name = head[1];
        file = name && !name.startsWith('[') && !name.startsWith('/memfd:') && !name.startsWith('/dev/shm') ? name : null;
      } else if (file === null && line.startsWith('Pss:')) {
        anonKiB += Number(line.split(/\s+/)[1]);
      } else if (file !== null && line.startsWith('Rss:')) {
        own.set(file, (own.get(file) ?? 0) + Number(line.split(/\s+/)[1]));
      }
    }
    for (const [name, kib] of own) fileKiB.set(name, Math.max(fileKiB.get(name) ?? 0, kib));
  }
  return { anonKiB, fileKiB: [...fileKiB.values()].reduce((a, b) => a + b, 0) };
}
export const rssKiB = (pids) => pids.reduce((sum, p) => sum + field(p, 'status', /VmRSS:\s+(\d+)/), 0);

// utime + stime in clock ticks (USER_HZ, 100 a second).
export function cpuTicks(pids) {
  let sum = 0;
  for (const p of pids) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(f[11]) + Number(f[12]);
    } catch {
      // gone
    }
  }
  return sum;
}
export const TICKS_PER_SECOND = 100;

// Memory of the whole tree: { pssMiB, rssMiB, processes }.
export function treeMemory(pid) {
  const pids = processTree(pid);
  return { pssMiB: pssKiB(pids) / 1024, rssMiB: rssKiB(pids) / 1024, processes: pids.length };
}
