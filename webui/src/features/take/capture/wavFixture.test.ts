// The page's WAV bytes against a file written by an independent WAV writer. The engine's decoder
// is checked against the same file: it must give samples[i] / 32768 for the samples below.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { wavBytes } from './pcm';

const FIXTURE = join(import.meta.dirname, 'fixtures', 'page-encoded.wav');

// 1,603 samples: a ramp that crosses every byte pattern, then both extremes and zero.
const samples = [new Int16Array(1600).map((_, i) => ((i * 4099) % 65536) - 32768), new Int16Array([-32768, 0, 32767])];

it('writes byte for byte what an independent writer gives for the same samples', () => {
  expect(wavBytes(samples)).toEqual(new Uint8Array(readFileSync(FIXTURE)));
});
