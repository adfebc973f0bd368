import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { hearAudio, UndecodableAudio } from '../src/decoding.ts';
import { start } from './helpers.ts';

const VOICED: [number, number][] = [
  [0.5, 1.5],
  [2, 2.5],
];

// A 3 s WAV with a 440 Hz tone in the voiced stretches, in the layout given.
function wav({ format = 1, bits = 16, channels = 1, rate = 16000, extensible = false }) {
  const frames = 3 * rate;
  const width = bits / 8;
  const data = Buffer.alloc(frames * channels * width);
  for (let f = 0; f < frames; f++) {
    const t = f / rate;
    const v = VOICED.some(([a, b]) => t >= a && t < b) ? 0.25 * Math.sin(2 * Math.PI * 440 * t) : 0;
    for (let c = 0; c < channels; c++) {
      const at = (f * channels + c) * width;
      if (format === 3) bits === 32 ? data.writeFloatLE(v, at) : data.writeDoubleLE(v, at);
      else if (bits === 8) data.writeUInt8(Math.round(v * 127) + 128, at);
      else data.writeIntLE(Math.round(v * (2 ** (bits - 1) - 1)), at, Math.min(width, 6) as 1);
    }
  }
  const fmt = Buffer.alloc(extensible ? 40 : 16);
  fmt.writeUInt16LE(extensible ? 0xfffe : format, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels * width, 8);
  fmt.writeUInt16LE(channels * width, 12);
  fmt.writeUInt16LE(bits, 14);
  if (extensible) {
    fmt.writeUInt16LE(22, 16);
    fmt.writeUInt16LE(bits, 18);
    fmt.writeUInt16LE(format, 24); // the sub-format GUID starts with the format code
  }
  const chunk = (id: string, body: Buffer) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'ascii');
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length % 2)]);
  };
  const body = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', fmt), chunk('LIST', Buffer.from('INFOjunk')), chunk('data', data)]);
  return Buffer.concat([Buffer.from('RIFF'), Buffer.from(new Uint32Array([body.length]).buffer), body]);
}

const texts = (heard: { stretches: { text: string }[] }) => heard.stretches.map((s) => s.text);

test('WAV of every PCM layout a desktop makes is heard to the block', async () => {
  const layouts = [
    { bits: 8 },
    { bits: 16, rate: 48000 },
    { bits: 24, channels: 2, rate: 44100 },
    { bits: 32 },
    { format: 3, bits: 32, channels: 2 },
    { format: 3, bits: 64 },
    { bits: 24, channels: 6, rate: 48000, extensible: true },
    { format: 3, bits: 32, extensible: true },
  ];
  for (const layout of layouts) {
    const heard = await hearAudio(wav(layout));
    assert.deepEqual(
      heard.stretches.map((s) => [s.start, s.end, s.text]),
      [
        [0.5, 1.5, 'speech 1'],
        [2, 2.5, 'speech 2'],
      ],
      JSON.stringify(layout),
    );
    assert.equal(heard.duration_seconds, 3, JSON.stringify(layout));
  }
});

test('MP3 and M4A are decoded by GStreamer and heard near their stretches', async () => {
  for (const name of ['tones.mp3', 'tones.m4a']) {
    const heard = await hearAudio(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)));
    assert.deepEqual(texts(heard), ['speech 1', 'speech 2'], name);
    heard.stretches.forEach((s, i) => {
      assert.ok(Math.abs(s.start - VOICED[i]![0]) <= 0.2 && Math.abs(s.end - VOICED[i]![1]) <= 0.2, `${name}: ${JSON.stringify(s)}`);
    });
    assert.ok(Math.abs(heard.duration_seconds - 3) < 0.15, `${name}: ${heard.duration_seconds}`);
  }
});

test('a file that is no audio fails with the reason', async () => {
  const adpcm = wav({});
  adpcm.writeUInt16LE(2, 20); // a codec this reader leaves to GStreamer, with data it cannot take
  for (const bytes of [Buffer.from('these are my meeting notes\n'), adpcm.subarray(0, 60)]) {
    await assert.rejects(hearAudio(bytes), (error: unknown) => error instanceof UndecodableAudio && /^The audio could not be decoded: \S/.test(error.message));
  }
});

test('an import job of an MP3 completes with what was heard; a broken ".wav" fails with its detail', async () => {
  const s = await start();
  const token = await s.signIn('decoding@example.test');
  const upload = async (bytes: Buffer, name: string) => {
    const form = new FormData();
    form.append('audio_file', new Blob([new Uint8Array(bytes)]), name);
    form.append('file_name', name);
    form.append('idempotency_key', `k-${name}`);
    const res = await s.api('/database/pre-recorded/upload', { method: 'POST', token, body: form });
    assert.equal(res.status, 200);
    return (await res.json()).data.job_id as string;
  };
  const settle = async (jobId: string) => {
    for (let i = 0; i < 200; i++) {
      const job = (await (await s.api(`/database/pre-recorded/${jobId}/status`, { token })).json()).data;
      if (job.status === 'complete' || job.status === 'failed') return job;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('the job never settled');
  };
  const mp3 = await settle(await upload(readFileSync(new URL('./fixtures/tones.mp3', import.meta.url)), 'Call.MP3'));
  assert.equal(mp3.status, 'complete');
  assert.deepEqual(mp3.transcript.map((t: unknown[]) => t.slice(2)), [
    ['Speaker 1', 'speech 1'],
    ['Speaker 2', 'speech 2'],
  ]);
  const broken = await settle(await upload(Buffer.from('not audio at all'), 'broken.wav'));
  assert.equal(broken.status, 'failed');
  assert.equal(broken.error_detail, 'The audio could not be decoded: Could not determine type of stream.');
});
