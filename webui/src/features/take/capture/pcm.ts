// 16 kHz mono 16-bit PCM: the rate of the capture, of the live service's audio and of every
// WAV file the web UI writes.
export const SAMPLE_RATE = 16_000;
// 100 ms at SAMPLE_RATE.
export const CHUNK_SAMPLES = 1_600;

/** Root mean square of the block, times 6, clamped to 0..1: a meter level. */
export function frameLevel(samples: Float32Array): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  const level = Math.sqrt(sum / samples.length) * 6;
  return Math.min(1, Math.max(0, level));
}

export function toInt16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const value = samples[i];
    if (Number.isNaN(value)) continue;
    const clamped = Math.min(1, Math.max(-1, value));
    out[i] = Math.trunc(clamped < 0 ? clamped * 32_768 : clamped * 32_767);
  }
  return out;
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** The 44 bytes that begin a canonical mono 16-bit PCM WAV file of `n` samples. */
export function wavHeader(n: number, sampleRate = SAMPLE_RATE): Uint8Array<ArrayBuffer> {
  const buffer = new ArrayBuffer(44);
  writeWavHeader(new DataView(buffer), n, sampleRate);
  return new Uint8Array(buffer);
}

function writeWavHeader(view: DataView, n: number, sampleRate: number): void {
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + 2 * n, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, 2 * n, true);
}

/** The bytes of a canonical mono 16-bit PCM WAV file holding the chunks in order. */
export function wavBytes(chunks: readonly Int16Array[], sampleRate = SAMPLE_RATE): Uint8Array<ArrayBuffer> {
  let n = 0;
  for (const chunk of chunks) n += chunk.length;
  const buffer = new ArrayBuffer(44 + 2 * n);
  const view = new DataView(buffer);
  writeWavHeader(view, n, sampleRate);
  if (LITTLE_ENDIAN) {
    const samples = new Int16Array(buffer, 44, n);
    let at = 0;
    for (const chunk of chunks) {
      samples.set(chunk, at);
      at += chunk.length;
    }
  } else {
    let offset = 44;
    for (const chunk of chunks) {
      for (let i = 0; i < chunk.length; i++, offset += 2) view.setInt16(offset, chunk[i], true);
    }
  }
  return new Uint8Array(buffer);
}

/**
 * The same WAV as a Blob, built from the header and the chunks themselves: the audio is copied
 * once, into the Blob, never first into one more buffer of its whole length.
 */
export function encodeWav(chunks: readonly Int16Array[], sampleRate = SAMPLE_RATE): Blob {
  if (!LITTLE_ENDIAN) return new Blob([wavBytes(chunks, sampleRate)], { type: 'audio/wav' });
  let n = 0;
  for (const chunk of chunks) n += chunk.length;
  const header = wavBytes([], sampleRate);
  const view = new DataView(header.buffer);
  view.setUint32(4, 36 + 2 * n, true);
  view.setUint32(40, 2 * n, true);
  const parts: BlobPart[] = [header];
  for (const chunk of chunks) parts.push(new Uint8Array(chunk.buffer as ArrayBuffer, chunk.byteOffset, chunk.byteLength));
  return new Blob(parts, { type: 'audio/wav' });
}
