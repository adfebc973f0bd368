import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';
import WebSocket from 'ws';
import { start } from './helpers.ts';

// The idle close is the one timing the tests need; it is long beside the 100 ms keep-alives, so a
// busy machine's stalls do not look like silence.
const IDLE_MS = 1500;
const s = await start({ streamIdleMs: IDLE_MS });
const token = await s.signIn('listener@example.test');
const wsBase = `ws${s.base.slice(4)}/v1/listen`;

const query = (over: Record<string, string> = {}) =>
  new URLSearchParams({ language: 'en', punctuate: 'true', smart_format: 'true', interim_results: 'true', vad_events: 'false', endpointing: '10', encoding: 'linear16', sample_rate: '16000', channels: '1', ...over }).toString();

async function key(): Promise<string> {
  return (await (await s.api('/deepgram/token', { token })).json()).data.key;
}

// 100 ms frames of 1,600 samples: a tone where `voiced` says so, silence elsewhere.
function frames(pattern: [seconds: number, voiced: boolean][]): Buffer[] {
  const out: Buffer[] = [];
  for (const [seconds, voiced] of pattern) {
    for (let f = 0; f < Math.round(seconds * 10); f++) {
      const b = Buffer.alloc(3200);
      if (voiced) for (let i = 0; i < 1600; i++) b.writeInt16LE(Math.round(6000 * Math.sin((2 * Math.PI * 440 * i) / 16000)), i * 2);
      out.push(b);
    }
  }
  return out;
}

function open(q: string, protocols: string[]): Promise<{ ws: WebSocket; status: number | null }> {
  return new Promise((resolve) => {
    const ws = new WebSocket(`${wsBase}?${q}`, protocols);
    ws.on('open', () => resolve({ ws, status: null }));
    ws.on('unexpected-response', (_req, res) => resolve({ ws, status: res.statusCode ?? 0 }));
    ws.on('error', () => {});
  });
}

test('handshake selects the bearer sub-protocol and refuses bad keys, queries and refused languages', async () => {
  const good = await open(query(), ['bearer', await key()]);
  assert.equal(good.status, null);
  assert.equal(good.ws.protocol, 'bearer');
  good.ws.close();

  const refusals: [string, string[], number][] = [
    [query(), ['bearer', 'made-up-key'], 401],
    [query(), ['token', await key()], 401],
    [query({ encoding: 'opus' }), ['bearer', await key()], 400],
    [query({ sample_rate: '48000' }), ['bearer', await key()], 400],
  ];
  for (const [q, protocols, status] of refusals) assert.equal((await open(q, protocols)).status, status, q);

  await s.control('/stream', { method: 'PUT', json: { refuse_languages: ['fr'] } });
  try {
    assert.equal((await open(query({ language: 'fr' }), ['bearer', await key()])).status, 400);
    const multi = await open(query({ language: 'multi' }), ['bearer', await key()]);
    assert.equal(multi.status, null);
    multi.ws.close();
  } finally {
    await s.control('/stream', { method: 'PUT', json: { refuse_languages: [] } });
  }
});

test('results are timed from the first audio; CloseStream flushes the open stretch and closes with 1000', async () => {
  const { ws } = await open(query(), ['bearer', await key()]);
  const messages: any[] = [];
  ws.on('message', (m) => messages.push(JSON.parse(m.toString())));
  const closed = once(ws, 'close');
  for (const f of frames([[0.5, false], [1.5, true], [1, false], [0.8, true]])) ws.send(f);
  ws.send(JSON.stringify({ type: 'CloseStream' }));
  const [code] = await closed;
  assert.equal(code, 1000);

  const results = messages.filter((m) => m.type === 'Results');
  const finals = results.filter((m) => m.is_final).map((m) => [m.channel.alternatives[0].transcript, m.start, m.duration]);
  assert.deepEqual(finals, [
    ['speech 1', 0.5, 1.5],
    ['speech 2', 3, 0.8],
  ]);
  const firstInterim = results.findIndex((m) => !m.is_final);
  assert.ok(firstInterim >= 0 && firstInterim < results.findIndex((m) => m.is_final), 'an interim result comes before the first final');
  assert.equal(results[firstInterim].channel.alternatives[0].transcript, 'speech 1');
  assert.equal(messages.at(-1).type, 'Metadata');
});

test('socket faults: a drop mid-stream, no close after CloseStream, and the idle close', async () => {
  await s.control('/stream', { method: 'PUT', json: { drop_after_frames: 3 } });
  try {
    const { ws } = await open(query(), ['bearer', await key()]);
    const closed = once(ws, 'close');
    for (const f of frames([[0.5, true]])) ws.send(f);
    assert.equal((await closed)[0], 1006);
  } finally {
    await s.control('/stream', { method: 'PUT', json: { drop_after_frames: null } });
  }

  await s.control('/stream', { method: 'PUT', json: { never_close_after_close_stream: true } });
  try {
    const { ws } = await open(query(), ['bearer', await key()]);
    const got: any[] = [];
    ws.on('message', (m) => got.push(JSON.parse(m.toString())));
    const flushed = new Promise<void>((resolve) => ws.on('message', (m) => JSON.parse(m.toString()).is_final && resolve()));
    for (const f of frames([[0.3, true]])) ws.send(f);
    ws.send(JSON.stringify({ type: 'CloseStream' }));
    await flushed;
    await new Promise((r) => setTimeout(r, IDLE_MS + 300)); // past the idle time-out as well
    assert.equal(ws.readyState, WebSocket.OPEN);
    assert.deepEqual(got.filter((m) => m.is_final).map((m) => m.channel.alternatives[0].transcript), ['speech 1']);
    ws.terminate();
  } finally {
    await s.control('/stream', { method: 'PUT', json: { never_close_after_close_stream: false } });
  }

  const { ws } = await open(query(), ['bearer', await key()]);
  const closed = once(ws, 'close');
  const t0 = Date.now();
  const keepAlive = setInterval(() => ws.send(JSON.stringify({ type: 'KeepAlive' })), 100);
  await new Promise((r) => setTimeout(r, IDLE_MS + 500));
  clearInterval(keepAlive);
  assert.equal(ws.readyState, WebSocket.OPEN, 'keep-alives hold the connection open');
  const [code] = await closed;
  assert.equal(code, 1011);
  assert.ok(Date.now() - t0 >= IDLE_MS + 500);
  const { streams } = await s.control('/streams');
  assert.ok(streams.at(-1).keep_alives >= 3);
});
