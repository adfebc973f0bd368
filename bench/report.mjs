// Prints the figures the benchmarks recorded (see harness/figures.mjs) as one table.
import { readFileSync } from 'node:fs';

const file = process.argv[2];
const rows = readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
const table = [
  ['figure', 'measured', 'reference', 'ratio', 'target', 'met'],
  ...rows.map((r) => [r.figure, r.measured, r.reference || '-', r.ratio == null ? '-' : `${r.ratio.toFixed(2)}x`, r.target, r.met ? 'yes' : 'NO']),
];
const widths = table[0].map((_, i) => Math.max(...table.map((row) => row[i].length)));
const line = (row) => `| ${row.map((cell, i) => cell.padEnd(widths[i])).join(' | ')} |`;
console.log(line(table[0]));
console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
for (const row of table.slice(1)) console.log(line(row));
const missed = rows.filter((r) => !r.met).length;
console.log(missed ? `\n${missed} of ${rows.length} targets missed` : `\nall ${rows.length} targets met`);
