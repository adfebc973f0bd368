import { encodeWav, frameLevel, toInt16, wavBytes } from './pcm';

describe('toInt16', () => {
  it.each([
    [1.0, 32767],
    [-1.0, -32768],
    [1.5, 32767],
    [-3, -32768],
    [0.5, 16383],
    [-0.5, -16384],
    [Number.NaN, 0],
  ])('%s gives %s', (input, expected) => {
    expect(toInt16(new Float32Array([input]))[0]).toBe(expected);
  });
});

describe('frameLevel', () => {
  it.each([
    [new Float32Array(128), 0],
    [new Float32Array(128).fill(0.1), 0.6],
    [new Float32Array(128).fill(-0.5), 1],
  ])('level of a block', (block, expected) => {
    expect(frameLevel(block)).toBeCloseTo(expected, 5);
  });
});

function header(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  return {
    riff: text(0),
    chunkSize: view.getUint32(4, true),
    wave: text(8),
    fmt: text(12),
    fmtSize: view.getUint32(16, true),
    format: view.getUint16(20, true),
    channels: view.getUint16(22, true),
    rate: view.getUint32(24, true),
    byteRate: view.getUint32(28, true),
    blockAlign: view.getUint16(32, true),
    bits: view.getUint16(34, true),
    data: text(36),
    dataSize: view.getUint32(40, true),
  };
}

describe('encodeWav', () => {
  it('writes a canonical header for an empty recording', async () => {
    const blob = encodeWav([]);
    expect(blob.type).toBe('audio/wav');
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect(bytes.length).toBe(44);
    expect(header(bytes)).toEqual({
      riff: 'RIFF', chunkSize: 36, wave: 'WAVE', fmt: 'fmt ', fmtSize: 16, format: 1, channels: 1,
      rate: 16000, byteRate: 32000, blockAlign: 2, bits: 16, data: 'data', dataSize: 0,
    });
  });

  it('gives the Blob the same bytes as wavBytes, chunk views included', async () => {
    const backing = new Int16Array([9, 9, 1, -2, 3, 9]);
    const chunks = [backing.subarray(2, 5), new Int16Array(1600).fill(-7)];
    expect(new Uint8Array(await encodeWav(chunks).arrayBuffer())).toEqual(wavBytes(chunks));
  });

  it('concatenates chunks of any length little-endian, in order', () => {
    const chunks = [new Int16Array(1600).fill(7), new Int16Array([-32768, 32767, -1])];
    const bytes = wavBytes(chunks);
    expect(bytes.length).toBe(44 + 2 * 1603);
    expect(header(bytes)).toMatchObject({ chunkSize: 36 + 2 * 1603, dataSize: 3206 });
    const view = new DataView(bytes.buffer);
    const samples = Array.from({ length: 1603 }, (_, i) => view.getInt16(44 + 2 * i, true));
    expect(samples.slice(0, 1600).every((s) => s === 7)).toBe(true);
    expect(samples.slice(1600)).toEqual([-32768, 32767, -1]);
  });

  it('writes the given rate', () => {
    expect(header(wavBytes([new Int16Array(1600)], 8000))).toMatchObject({ rate: 8000, byteRate: 16000, dataSize: 3200, chunkSize: 3236 });
  });
});
