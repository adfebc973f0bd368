// What an import job hears in a file a user brings: WAV is read here (integer PCM of 8, 16, 24
// or 32 bits, float of 32 or 64, any rate and channel count, extensible headers); anything else
// (MP3, M4A/AAC, WAV of other codecs) is decoded to 16 kHz mono by the system's GStreamer in a
// child process. Samples are heard block by block, never held whole: a two-hour file stays cheap.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Segmenter, type Pcm, type Stretch } from './audio.ts';

export interface Heard {
  duration_seconds: number;
  stretches: Stretch[];
}

export class UndecodableAudio extends Error {}

const GST_RATE = 16_000;
const GST_TIME_LIMIT_MS = 10 * 60_000;

interface WavLayout {
  format: number; // 1 integer PCM, 3 float
  channels: number;
  rate: number;
  bits: number;
  dataStart: number;
  dataEnd: number;
}

/** The layout of a RIFF/WAVE file; null when it is not one, `unsupported` for a codec read elsewhere. */
export function wavLayout(buf: Buffer): WavLayout | 'unsupported' | null {
  if (buf.length < 12 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') return null;
  let pos = 12;
  let fmt: Omit<WavLayout, 'dataStart' | 'dataEnd'> | null = null;
  while (pos + 8 <= buf.length) {
    const id = buf.toString('ascii', pos, pos + 4);
    const size = buf.readUInt32LE(pos + 4);
    const body = pos + 8;
    if (id === 'fmt ' && body + 16 <= buf.length) {
      let format = buf.readUInt16LE(body);
      // WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of its sub-format GUID.
      if (format === 0xfffe && size >= 40 && body + 26 <= buf.length) format = buf.readUInt16LE(body + 24);
      fmt = { format, channels: buf.readUInt16LE(body + 2), rate: buf.readUInt32LE(body + 4), bits: buf.readUInt16LE(body + 14) };
    } else if (id === 'data' && fmt) {
      const readable = (fmt.format === 1 && [8, 16, 24, 32].includes(fmt.bits)) || (fmt.format === 3 && [32, 64].includes(fmt.bits));
      if (!readable) return 'unsupported';
      if (fmt.channels < 1 || fmt.rate < 1) return null;
      return { ...fmt, dataStart: body, dataEnd: Math.min(buf.length, body + size) };
    }
    pos = body + size + (size % 2);
  }
  return null;
}

// One sample on the int16 scale.
function sampleReader({ format, bits }: WavLayout): (buf: Buffer, at: number) => number {
  if (format === 3) return bits === 32 ? (b, at) => b.readFloatLE(at) * 32767 : (b, at) => b.readDoubleLE(at) * 32767;
  switch (bits) {
    case 8:
      return (b, at) => (b[at]! - 128) * 256; // unsigned, centred on 128
    case 16:
      return (b, at) => b.readInt16LE(at);
    case 24:
      return (b, at) => b.readIntLE(at, 3) / 256;
    default:
      return (b, at) => b.readInt32LE(at) / 65536;
  }
}

/** Mono blocks of about 100 ms, channels averaged, on the int16 scale. */
export function* wavBlocks(buf: Buffer, layout: WavLayout): Generator<Float32Array> {
  const width = layout.bits / 8;
  const frameBytes = width * layout.channels;
  const frames = Math.floor((layout.dataEnd - layout.dataStart) / frameBytes);
  const blockLen = Math.max(1, Math.round(layout.rate / 10));
  const read = sampleReader(layout);
  for (let first = 0; first < frames; first += blockLen) {
    const block = new Float32Array(Math.min(blockLen, frames - first));
    for (let f = 0; f < block.length; f++) {
      let acc = 0;
      const at = layout.dataStart + (first + f) * frameBytes;
      for (let c = 0; c < layout.channels; c++) acc += read(buf, at + c * width);
      block[f] = acc / layout.channels;
    }
    yield block;
  }
}

/** The whole of a short WAV as samples (a refinement's base); null for anything else. */
export function decodeWav(buf: Buffer): Pcm | null {
  const layout = wavLayout(buf);
  if (!layout || layout === 'unsupported') return null;
  const blocks = [...wavBlocks(buf, layout)];
  const samples = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
  blocks.reduce((at, b) => (samples.set(b, at), at + b.length), 0);
  return { rate: layout.rate, samples };
}

async function heardOf(blocks: AsyncIterable<Float32Array> | Iterable<Float32Array>, rate: number): Promise<Heard> {
  const seg = new Segmenter();
  const stretches: Stretch[] = [];
  let samples = 0;
  for await (const block of blocks) {
    samples += block.length;
    for (const e of seg.block(block, rate)) if (e.kind === 'final') stretches.push({ start: e.start, end: e.end, text: e.text });
  }
  for (const e of seg.flush()) stretches.push({ start: e.start, end: e.end, text: e.text });
  if (samples === 0) throw new UndecodableAudio('The audio could not be decoded: the file holds no sound.');
  return { duration_seconds: Math.round((samples / rate) * 1000) / 1000, stretches };
}

// The first error GStreamer names, without its element path: "Could not determine type of stream."
function gstReason(stderr: string): string {
  const line = /ERROR: from element \S+: (.+)/.exec(stderr)?.[1] ?? /ERROR: (.+)/.exec(stderr)?.[1];
  return line?.trim() || 'GStreamer could not read it.';
}

async function* gstBlocks(bytes: Buffer): AsyncGenerator<Float32Array> {
  const dir = await mkdtemp(join(tmpdir(), 'zv-decode-'));
  const file = join(dir, 'audio');
  try {
    // A file, not a pipe: an M4A whose index sits at its end needs to seek.
    await writeFile(file, bytes);
    const child = spawn(
      'gst-launch-1.0',
      ['-q', 'filesrc', `location=${file}`, '!', 'decodebin', '!', 'audioconvert', '!', 'audioresample', '!', `audio/x-raw,format=S16LE,channels=1,rate=${GST_RATE}`, '!', 'fdsink', 'fd=1'],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += String(d)).length > 10_000 && (stderr = stderr.slice(-10_000)));
    const exited = new Promise<number | null>((resolve, reject) => {
      child.on('error', (error: NodeJS.ErrnoException) =>
        reject(new UndecodableAudio(error.code === 'ENOENT' ? 'The audio could not be decoded: GStreamer (gst-launch-1.0) is not installed.' : `The audio could not be decoded: ${error.message}`)),
      );
      child.on('close', resolve);
    });
    exited.catch(() => {});
    const timer = setTimeout(() => child.kill('SIGKILL'), GST_TIME_LIMIT_MS);
    try {
      let rest: Buffer = Buffer.alloc(0);
      const blockBytes = (GST_RATE / 10) * 2;
      for await (const data of child.stdout as AsyncIterable<Buffer>) {
        rest = rest.length ? Buffer.concat([rest, data]) : data;
        let at = 0;
        for (; at + blockBytes <= rest.length; at += blockBytes) yield int16Block(rest.subarray(at, at + blockBytes));
        rest = rest.subarray(at);
      }
      const code = await exited;
      if (code !== 0) throw new UndecodableAudio(`The audio could not be decoded: ${gstReason(stderr)}`);
      if (rest.length >= 2) yield int16Block(rest.subarray(0, rest.length - (rest.length % 2)));
    } finally {
      clearTimeout(timer);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

function int16Block(data: Buffer): Float32Array {
  const out = new Float32Array(data.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = data.readInt16LE(i * 2);
  return out;
}

/** The stretches of sound in a file and its length; rejects with UndecodableAudio and the reason. */
export async function hearAudio(bytes: Buffer): Promise<Heard> {
  const layout = wavLayout(bytes);
  if (layout && layout !== 'unsupported') return heardOf(wavBlocks(bytes, layout), layout.rate);
  return heardOf(gstBlocks(bytes), GST_RATE);
}
