// Deterministic "recognition": a stretch of audio whose 100 ms blocks are loud enough counts as
// speech, and the Nth such stretch reads "speech N". The live socket and the import and
// refinement jobs share this so that tests can predict every text and time.

export const VOICE_RMS = 500; // int16 scale, about -36 dBFS
const HANGOVER_BLOCKS = 3; // 300 ms of quiet ends a stretch
const MAX_STRETCH_BLOCKS = 50; // a stretch is settled after 5 s even while the voice goes on
const INTERIM_EVERY_BLOCKS = 10;

export interface StretchEvent {
  kind: 'interim' | 'final';
  index: number;
  text: string;
  start: number;
  end: number;
}

const round3 = (x: number) => Math.round(x * 1000) / 1000;

export class Segmenter {
  private t = 0; // seconds of audio seen
  private count = 0;
  private open: { start: number; lastVoicedEnd: number; blocks: number; quiet: number } | null = null;

  get seconds(): number {
    return this.t;
  }

  // One block of samples (normally 100 ms) as floats on the int16 scale.
  block(samples: ArrayLike<number>, rate: number): StretchEvent[] {
    const dur = samples.length / rate;
    let sum = 0;
    for (let i = 0; i < samples.length; i++) sum += (samples[i] as number) ** 2;
    const voiced = samples.length > 0 && Math.sqrt(sum / samples.length) >= VOICE_RMS;
    const start = this.t;
    this.t += dur;
    const out: StretchEvent[] = [];
    if (voiced) {
      if (!this.open) {
        this.count += 1;
        this.open = { start, lastVoicedEnd: this.t, blocks: 0, quiet: 0 };
      }
      const s = this.open;
      s.blocks += 1;
      s.quiet = 0;
      s.lastVoicedEnd = this.t;
      if (s.blocks >= MAX_STRETCH_BLOCKS) {
        out.push(this.settle());
      } else if (s.blocks % INTERIM_EVERY_BLOCKS === INTERIM_EVERY_BLOCKS / 2) {
        out.push(this.event('interim'));
      }
    } else if (this.open) {
      this.open.quiet += 1;
      if (this.open.quiet >= HANGOVER_BLOCKS) out.push(this.settle());
    }
    return out;
  }

  flush(): StretchEvent[] {
    return this.open ? [this.settle()] : [];
  }

  private event(kind: StretchEvent['kind']): StretchEvent {
    const s = this.open!;
    return { kind, index: this.count, text: `speech ${this.count}`, start: round3(s.start), end: round3(s.lastVoicedEnd) };
  }

  private settle(): StretchEvent {
    const e = this.event('final');
    this.open = null;
    return e;
  }
}

export interface Pcm {
  rate: number;
  samples: Float32Array; // mono, int16 scale
}

export interface Stretch {
  start: number;
  end: number;
  text: string;
}

export function stretchesOf(pcm: Pcm): Stretch[] {
  const seg = new Segmenter();
  const blockLen = Math.max(1, Math.round(pcm.rate / 10));
  const finals: StretchEvent[] = [];
  for (let i = 0; i < pcm.samples.length; i += blockLen) {
    finals.push(...seg.block(pcm.samples.subarray(i, i + blockLen), pcm.rate).filter((e) => e.kind === 'final'));
  }
  finals.push(...seg.flush());
  return finals.map(({ start, end, text }) => ({ start, end, text }));
}


// 16 kHz mono 16-bit WAV with a 440 Hz tone during the given stretches (seconds) and silence
// elsewhere: demo recordings and test fixtures whose "speech" is known in advance.
export function synthWav(totalSeconds: number, voiced: [number, number][], amplitude = 8000): Buffer {
  const rate = 16000;
  const n = Math.round(totalSeconds * rate);
  const data = Buffer.alloc(n * 2);
  for (const [a, b] of voiced) {
    for (let i = Math.round(a * rate); i < Math.min(n, Math.round(b * rate)); i++) {
      data.writeInt16LE(Math.round(amplitude * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
    }
  }
  const h = Buffer.alloc(44);
  h.write('RIFF', 0, 'ascii');
  h.writeUInt32LE(36 + data.length, 4);
  h.write('WAVE', 8, 'ascii');
  h.write('fmt ', 12, 'ascii');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(1, 22);
  h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36, 'ascii');
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}
