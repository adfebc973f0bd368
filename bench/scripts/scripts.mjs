// The web UI's script weight, read from the build: what the main window loads at once (the entry
// page's module script and modulepreloads with their static imports, and the root's chunk, which
// the entry asks for as it starts) and what the floating bar loads (the same, and its route's
// chunk with its static imports); every script of the build is printed beside, with no target: a
// screen loaded later does not delay the first paint.
// Raw bytes are the targets; Brotli (quality 11, as the asset table stores them) is printed beside.
import { recordFigure } from '../harness/figures.mjs';
import { closure, readScripts, screenChunk, weigh } from './chunks.mjs';

const KB = 1000;
// The standard build (libraries as their authors ship them, screens loaded lazily) with about a
// fifth to spare, so a real growth shows and a small change does not.
const TARGETS = {
  main: 240 * KB,
  floater: 250 * KB,
};

const { chunks, entries: page } = readScripts();
const entries = [...page, screenChunk(chunks, 'renderRoot')];
const figures = [
  ['main window initial JavaScript', TARGETS.main, closure(chunks, entries)],
  ['floater initial JavaScript', TARGETS.floater, closure(chunks, [...entries, screenChunk(chunks, 'FloaterScreen')])],
];

const kb = (bytes) => `${(bytes / KB).toFixed(1)} KB`;
// Not targets: what the main window loads before its first screen shows, and the whole build.
const startScreens = [
  ['main window to Home (signed in)', ['QueryCacheProvider', 'NavLayout', 'HomeScreen']],
  ['main window to sign-in', ['QueryCacheProvider', 'LoginScreen']],
];
for (const [what, screens] of startScreens) {
  const { raw, brotli, count } = weigh(chunks, closure(chunks, [...entries, ...screens.map((s) => screenChunk(chunks, s))]));
  console.log(`${what}: ${kb(raw)} raw, ${kb(brotli)} Brotli, ${count} scripts`);
}
const whole = weigh(chunks, new Set(chunks.keys()));
console.log(`whole bundle JavaScript: ${kb(whole.raw)} raw, ${kb(whole.brotli)} Brotli, ${whole.count} scripts`);
for (const [figure, target, paths] of figures) {
  const { raw, brotli, count } = weigh(chunks, paths);
  console.log(`${figure}: ${kb(raw)} raw, ${kb(brotli)} Brotli, ${count} script${count === 1 ? '' : 's'}`);
  recordFigure({
    figure,
    measured: `${kb(raw)} raw (${kb(brotli)} Brotli)`,
    target: `<= ${kb(target)} raw`,
    met: raw <= target,
  });
}
