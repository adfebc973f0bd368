import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

// Every sign the screens draw as text must be in the font the program installs (DejaVu Sans,
// scripts/setup): a sign it lacks shows as an empty box, and is drawn as an icon instead.
function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(folder, entry.name);
    if (entry.isDirectory()) return sources(file);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [file] : [];
  });
}

const inDejaVuSans = (sign: string) =>
  execFileSync('fc-list', [`:charset=${sign.codePointAt(0)!.toString(16)}`, 'family'], { encoding: 'utf8' })
    .split('\n')
    .some((families) => families.split(',').includes('DejaVu Sans'));

it('uses no sign as text that the installed font lacks', () => {
  const root = path.resolve(__dirname, '../..');
  const signs = new Map<string, string>();
  for (const file of sources(root)) {
    for (const sign of readFileSync(file, 'utf8').match(/[^\p{ASCII}\u00a0-\u00ff]/gu) ?? []) signs.set(sign, path.relative(root, file));
  }
  expect([...signs].filter(([sign]) => !inDejaVuSans(sign)).map(([sign, file]) => `${sign} (${file})`)).toEqual([]);
});
