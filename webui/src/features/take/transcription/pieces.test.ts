import { findQuietestWindow, mergeByStart, sliceSamples, splitRangeAtQuietPoints } from './pieces';

// A recording of `seconds` of loud audio, as 1,600-sample chunks, with optional quiet stretches.
function recording(samples: number, quiet: Array<[number, number]> = [], loud = 1000): Int16Array[] {
  const chunks: Int16Array[] = [];
  for (let at = 0; at < samples; at += 1600) {
    const chunk = new Int16Array(Math.min(1600, samples - at)).fill(loud);
    for (const [from, to] of quiet) {
      for (let i = Math.max(from, at); i < Math.min(to, at + chunk.length); i++) chunk[i - at] = 0;
    }
    chunks.push(chunk);
  }
  return chunks;
}

const S = 16_000;

describe('sliceSamples', () => {
  it('gives views covering exactly the range, across chunk borders', () => {
    const chunks = [new Int16Array([0, 1, 2]), new Int16Array([3, 4, 5]), new Int16Array([6, 7])];
    const views = sliceSamples(chunks, 2, 7);
    expect(views.flatMap((v) => Array.from(v))).toEqual([2, 3, 4, 5, 6]);
    expect(views[0].buffer).toBe(chunks[0].buffer);
    expect(sliceSamples(chunks, 3, 3)).toEqual([]);
  });
});

describe('findQuietestWindow', () => {
  it('picks the lowest-energy whole window, the earliest on ties, never the trailing part', () => {
    expect(findQuietestWindow([new Int16Array([5, 5, 1, 1, 0, 0, 3, 3])], 2)).toBe(4);
    expect(findQuietestWindow([new Int16Array([5, 5, 1, 1, 1, 1, 0])], 2)).toBe(2);
    expect(findQuietestWindow([new Int16Array([1, 2])], 2)).toBe(0);
  });
});

describe('splitRangeAtQuietPoints', () => {
  const lengths = (pieces: { start: number; end: number }[]) => pieces.map((p) => (p.end - p.start) / S);

  it.each([
    { name: 'exactly 305 s stays whole', samples: 4_880_000, quiet: [], expected: [305] },
    // Loud everywhere: every window ties, so the earliest (295 s) wins.
    { name: 'one chunk over 305 s is cut at 295 s', samples: 4_881_600, quiet: [], expected: [295, 10.1] },
    { name: 'a quiet moment at 302 s is where the cut goes', samples: 5_600_000, quiet: [[302 * S, 302 * S + 3200]], expected: [302, 48] },
    { name: 'silence 700 s: 295, 295, 110', samples: 700 * S, quiet: [[0, 700 * S]], expected: [295, 295, 110] },
  ])('$name', ({ samples, quiet, expected }) => {
    const chunks = recording(samples, quiet as Array<[number, number]>);
    const pieces = splitRangeAtQuietPoints(chunks, { start: 0, end: samples });
    lengths(pieces).forEach((length, i) => expect(length).toBeCloseTo(expected[i], 6));
    expect(pieces).toHaveLength(expected.length);
    expect(pieces.at(-1)!.end).toBe(samples);
  });

  it('the latest cut is the last whole window, at 304.8 s; silence beyond 305 s is not looked at', () => {
    const samples = 320 * S;
    const chunks = recording(samples, [[304.8 * S, 310 * S]]);
    const [first] = splitRangeAtQuietPoints(chunks, { start: 0, end: samples });
    expect(first.end / S).toBeCloseTo(304.8, 6);
  });

  it('counts the 300 s mark from the range start', () => {
    const start = 1000 * S;
    const samples = start + 400 * S;
    const chunks = recording(samples, [[start + 297 * S, start + 297 * S + 3200]]);
    const [first] = splitRangeAtQuietPoints(chunks, { start, end: samples });
    expect(first).toEqual({ start, end: start + 297 * S });
  });
});

describe('mergeByStart', () => {
  it('drops live-pass segments unless their piece failed, then sorts stably by start', () => {
    const live1 = { text: 'live 1', start: 0, end: 2 };
    const live2 = { text: 'live 2', start: 40, end: 42 };
    const pass1 = { text: 'pass old', start: 5 };
    const pass2 = { text: 'pass kept', start: 320 };
    const noStart = { text: 'no start' };
    const added = [{ text: 'new a', start: 10 }, { text: 'new b', start: 40 }];
    const merged = mergeByStart([live1, live2, pass1, pass2, noStart], new Set([pass1, pass2]), [{ start: 300 * S, end: 400 * S }], added);
    expect(merged.map((s) => s.text)).toEqual(['live 1', 'no start', 'new a', 'live 2', 'new b', 'pass kept']);
  });
});
