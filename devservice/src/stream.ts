import type { FastifyInstance } from 'fastify';
import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { type RawData, WebSocket, WebSocketServer } from 'ws';
import { journalHeaders } from './journal.ts';
import { Segmenter, type StretchEvent } from './audio.ts';
import { type Ctx, type JournalEntry, type StreamRecord, digest, randomHex, randomToken } from './context.ts';
import { type Handler, asObject, envelope, requireString, routesOf } from './http.ts';

const KEY_TTL_MS = 10 * 60 * 1000;
const RATE = 16000;
const BLOCK_BYTES = 3200; // 100 ms of 16-bit mono at 16 kHz
const LANGUAGE = /^(multi|[a-z]{2,3}(-[A-Za-z0-9]{2,8})?)$/;

// Short-lived keys for the socket; only their digests are kept.
const issueStreamingKey: Handler = async (ctx, req) => {
  const key = randomToken(24);
  const now = ctx.clock.now();
  ctx.data.streamingKeys = ctx.data.streamingKeys.filter((k) => k.expires_at > now);
  ctx.data.streamingKeys.push({ digest: digest(key), user_id: req.user!.id, expires_at: now + KEY_TTL_MS });
  ctx.changed();
  return envelope({ key, expires_in: KEY_TTL_MS / 1000 });
};

const registerStreamingSession: Handler = async (ctx, req) => {
  const meetingId = requireString(asObject(req.body), 'meeting_id');
  return { success: true, meeting_id: meetingId, started_at: ctx.clock.iso() };
};

export function registerStreamingKeys(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  api.get('/deepgram/token', route(issueStreamingKey));
  api.post('/deepgram/session', route(registerStreamingSession));
}

function refuse(socket: Duplex, status: number, reason: string, message: string): void {
  const body = JSON.stringify({ err_code: reason, err_msg: message });
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
  );
}

function checkHandshake(ctx: Ctx, req: IncomingMessage, url: URL): [number, string, string] | null {
  const q = url.searchParams;
  const expect = { encoding: 'linear16', sample_rate: String(RATE), channels: '1' } as const;
  for (const [k, v] of Object.entries(expect)) {
    if (q.get(k) !== v) return [400, 'Bad Request', `${k} must be ${v}`];
  }
  const language = q.get('language') ?? '';
  if (!LANGUAGE.test(language)) return [400, 'Bad Request', `unsupported language "${language}"`];
  if (ctx.stream.refuse_languages.includes(language)) return [400, 'Bad Request', `No such model/language combination: ${language}`];
  const protocols = String(req.headers['sec-websocket-protocol'] ?? '')
    .split(',')
    .map((p) => p.trim());
  const key = protocols[0] === 'bearer' ? protocols[1] : undefined;
  const now = ctx.clock.now();
  if (!key || !ctx.data.streamingKeys.some((k) => k.digest === digest(key) && k.expires_at > now)) {
    return [401, 'Unauthorized', 'Invalid credentials: send the sub-protocols "bearer" and a key issued by the service'];
  }
  return null;
}

function resultMessage(e: StretchEvent, requestId: string) {
  const duration = Math.round((e.end - e.start) * 1000) / 1000;
  return {
    type: 'Results',
    channel_index: [0, 1],
    start: e.start,
    duration,
    is_final: e.kind === 'final',
    speech_final: e.kind === 'final',
    channel: { alternatives: [{ transcript: e.text, confidence: 0.99, words: [] }] },
    metadata: { request_id: requestId },
  };
}

// One live connection: audio in 100 ms blocks, results timed from its first audio.
function runSession(ctx: Ctx, ws: WebSocket, record: StreamRecord): void {
  const requestId = randomHex(16);
  const seg = new Segmenter();
  let pending = Buffer.alloc(0);
  let idle: NodeJS.Timeout | null = null;
  let closing = false;

  const send = (events: StretchEvent[]) => {
    for (const e of events) {
      const msg = resultMessage(e, requestId);
      record.results.push({ is_final: msg.is_final, transcript: e.text, start: msg.start, duration: msg.duration });
      if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
    }
  };
  const closeBy = (code: number, reason: string) => {
    if (idle) clearTimeout(idle);
    record.closed ??= { code, reason, by: 'service' };
    ws.close(code, reason);
  };
  const touch = () => {
    if (idle) clearTimeout(idle);
    if (closing) return;
    idle = setTimeout(() => closeBy(1011, 'no audio received within the idle timeout'), ctx.options.streamIdleMs);
  };
  const blocksOf = (bytes: Buffer) => {
    const samples = new Float32Array(bytes.length >> 1);
    for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(i * 2);
    return seg.block(samples, RATE);
  };

  touch();
  ws.on('message', (data: RawData, isBinary: boolean) => {
    const bytes = Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
    if (isBinary) {
      if (closing) return;
      record.frames += 1;
      record.audio_bytes += bytes.length;
      const dropAt = ctx.stream.drop_after_frames;
      if (dropAt !== null && record.frames >= dropAt) {
        record.closed = { code: 1006, reason: 'dropped by fault rule', by: 'dropped' };
        if (idle) clearTimeout(idle);
        ws.terminate();
        return;
      }
      touch();
      pending = Buffer.concat([pending, bytes]);
      while (pending.length >= BLOCK_BYTES) {
        send(blocksOf(pending.subarray(0, BLOCK_BYTES)));
        pending = pending.subarray(BLOCK_BYTES);
      }
      return;
    }
    let msg: { type?: unknown };
    try {
      msg = JSON.parse(bytes.toString('utf8'));
    } catch {
      return;
    }
    if (msg.type === 'KeepAlive') {
      record.keep_alives += 1;
      touch();
    } else if (msg.type === 'CloseStream' && !closing) {
      closing = true;
      record.close_stream = true;
      if (idle) clearTimeout(idle);
      if (pending.length >= 2) send(blocksOf(pending.subarray(0, pending.length & ~1)));
      pending = Buffer.alloc(0);
      send(seg.flush());
      ws.send(JSON.stringify({ type: 'Metadata', request_id: requestId, duration: Math.round(seg.seconds * 1000) / 1000, channels: 1 }));
      if (!ctx.stream.never_close_after_close_stream) closeBy(1000, '');
    }
  });
  ws.on('close', (code, reason) => {
    if (idle) clearTimeout(idle);
    record.closed ??= { code, reason: reason.toString(), by: 'client' };
  });
  ws.on('error', () => {});
}

export function attachStream(app: FastifyInstance, ctx: Ctx): void {
  const wss = new WebSocketServer({ noServer: true, handleProtocols: (protocols) => (protocols.has('bearer') ? 'bearer' : false) });
  app.server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on('error', () => {});
    const url = new URL(req.url ?? '/', 'http://x');
    if (url.pathname !== '/v1/listen') return refuse(socket, 404, 'Not Found', 'no socket at this path');
    const entry: JournalEntry = {
      seq: ++ctx.journalSeq,
      at: ctx.clock.iso(),
      method: 'GET',
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: journalHeaders(req.headers),
    };
    ctx.journal.push(entry);
    const problem = checkHandshake(ctx, req, url);
    if (problem) {
      entry.status = problem[0];
      return refuse(socket, ...problem);
    }
    const accept = () => {
      if (socket.destroyed) return;
      wss.handleUpgrade(req, socket, head, (ws) => {
        entry.status = 101;
        const record: StreamRecord = {
          id: ++ctx.streamSeq,
          opened_at: ctx.clock.iso(),
          query: entry.query,
          language: url.searchParams.get('language') ?? '',
          frames: 0,
          audio_bytes: 0,
          keep_alives: 0,
          close_stream: false,
          results: [],
          closed: null,
        };
        ctx.streams.push(record);
        runSession(ctx, ws, record);
      });
    };
    const delay = ctx.stream.handshake_delay_ms;
    if (delay > 0) setTimeout(accept, delay);
    else accept();
  });
  app.addHook('onClose', async () => {
    for (const ws of wss.clients) ws.terminate();
    wss.close();
  });
}
