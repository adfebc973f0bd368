// One connection to the streaming service: opened with its language fallback, it sends the take's
// chunks, watches for a service gone silent, keeps itself alive while paused, and at any end
// says which audio it sent but never answered.
import { SAMPLE_RATE } from '../capture/pcm';
import type { TranscriptEntry } from '../../library/records/records';
import {
  CONNECTION_LOST_NOTICE,
  LIVE_UNAVAILABLE_NOTICE,
  MULTI_LANGUAGE_NOTICE,
  CLOSE_STREAM_MESSAGE,
  CLOSE_WAIT_MS,
  KEEP_ALIVE_INTERVAL_MS,
  KEEP_ALIVE_MESSAGE,
  OPEN_TIMEOUT_MS,
  languageCandidates,
  parseLiveResult,
  refusalText,
  streamingUrl,
} from '../transcription/liveTranscription';
import type { SampleRange } from '../transcription/pieces';
import type { Take } from './take';

// No message at all from the service for this long while speech is sent: the connection is lost.
export const SILENT_SERVICE_MS = 15_000;
// About -40 dBFS: quieter chunks are taken for silence, which the service need not answer.
const SPEECH_LEVEL = 0.01;
const SOCKET_OPEN = 1;

/** What a connection tells its take. */
export interface LiveListener {
  final(text: string, segment: TranscriptEntry): void;
  interim(text: string): void;
  /** Audio sent on this connection whose text will never come. */
  unanswered(range: SampleRange): void;
  /** The connection ended on its own (dropped, or silent for too long). */
  lost(connection: LiveConnection): void;
}

// Service errors carry their request (and its Bearer header); logs get the message only.
export function logText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

export class LiveConnection {
  // In samples: where the last final result ended (the start until one comes) and how far audio
  // was sent. At any end, what lies between is audio whose text is lost.
  private answeredTo: number;
  private sentTo: number;
  private ended = false;
  private closingAtStop = false;
  // When speech was first sent with no message from the service since; null once it answers.
  private unansweredSince: number | null = null;
  private keepAliveTimer: ReturnType<typeof setInterval> | null = null;

  private constructor(
    readonly socket: WebSocket,
    readonly languageCode: string,
    /** Where in the take (samples) this connection began receiving audio. */
    private readonly startSample: number,
    private readonly listener: LiveListener,
  ) {
    this.answeredTo = startSample;
    this.sentTo = startSample;
  }

  /** The first language the service accepts, falling back to multi-language; null when none opens. */
  static async open(key: string, languageCode: string, startSample: number, listener: LiveListener): Promise<LiveConnection | null> {
    for (const candidate of languageCandidates(languageCode)) {
      try {
        const socket = await openSocket(key, candidate);
        const connection = new LiveConnection(socket, candidate, startSample, listener);
        connection.attach();
        return connection;
      } catch (error) {
        console.error(`[recording] deepgram websocket failed to open (language=${candidate}):`, logText(error));
      }
    }
    return null;
  }

  get isOpen(): boolean {
    return this.socket.readyState === SOCKET_OPEN;
  }

  /** Sends a chunk that ends at `endSample`; false when the connection cannot take it. */
  send(chunk: Int16Array, endSample: number): boolean {
    if (!this.isOpen) return false;
    this.watchForSilence(chunk);
    if (!this.isOpen) return false;
    this.socket.send(chunk.buffer as ArrayBuffer);
    this.sentTo = endSample;
    return true;
  }

  /** What was sent and not yet answered, while the connection can still answer it. */
  awaited(): SampleRange | null {
    return !this.ended && this.sentTo > this.answeredTo ? { start: this.answeredTo, end: this.sentTo } : null;
  }

  keepAlive(on: boolean): void {
    if (this.keepAliveTimer !== null) clearInterval(this.keepAliveTimer);
    this.keepAliveTimer = null;
    if (on) this.keepAliveTimer = setInterval(() => this.isOpen && this.socket.send(KEEP_ALIVE_MESSAGE), KEEP_ALIVE_INTERVAL_MS);
  }

  /** At stop: a service that closes after the close-stream message has sent every final it had. */
  async finish(): Promise<void> {
    this.keepAlive(false);
    if (!this.isOpen) return;
    this.socket.send(CLOSE_STREAM_MESSAGE);
    this.closingAtStop = true;
    if (!(await waitForClose(this.socket, CLOSE_WAIT_MS))) this.end();
    this.closingAtStop = false;
    this.socket.close();
  }

  close(): void {
    this.keepAlive(false);
    this.socket.close();
  }

  private attach(): void {
    this.socket.onmessage = (event) => this.receive(event);
    this.socket.onerror = (event) => console.error('[recording] deepgram socket error:', event);
    this.socket.onclose = (event) => {
      console.warn(`[recording] deepgram socket closed: code=${event.code} reason=${event.reason}`);
      if (this.closingAtStop) return;
      this.end();
      this.listener.lost(this);
    };
  }

  private receive(event: MessageEvent): void {
    try {
      this.unansweredSince = null;
      const result = parseLiveResult(event.data, this.startSample / SAMPLE_RATE);
      if (!result) return;
      if (result.kind === 'interim') {
        this.listener.interim(result.text);
        return;
      }
      this.listener.final(result.text, result.segment);
      if (result.segment.end !== undefined) this.answeredTo = Math.max(this.answeredTo, Math.round(result.segment.end * SAMPLE_RATE));
    } catch (error) {
      console.error('[recording] could not handle a transcription message:', error);
    }
  }

  private end(): void {
    if (this.ended) return;
    this.ended = true;
    this.keepAlive(false);
    if (this.sentTo > this.answeredTo) this.listener.unanswered({ start: this.answeredTo, end: this.sentTo });
  }

  // A connection that takes speech and answers nothing at all is as good as lost. Timed on the
  // monotonic clock: a wall clock set forward must not drop a connection that answers, nor one
  // set back keep a silent one.
  private watchForSilence(chunk: Int16Array): void {
    if (chunkLevel(chunk) < SPEECH_LEVEL) return;
    const now = performance.now();
    this.unansweredSince ??= now;
    if (now - this.unansweredSince < SILENT_SERVICE_MS) return;
    console.warn('[recording] the transcription service has answered nothing for 15 s of speech; treating the connection as lost');
    this.unansweredSince = null;
    this.end();
    this.listener.lost(this);
    this.socket.close();
  }
}

/** What a take's connection shows: its text as it comes, and the notices about the connection. */
export interface LiveScreen {
  final(text: string, segment: TranscriptEntry): void;
  interim(text: string): void;
  notice(notice: string): void;
  /** The take is recording (not paused, nor stopping). */
  recording(): boolean;
}

/** A connection for the take, from where its audio is now; null, with the notice shown, when none opens. */
export async function connectTake(take: Take, key: string, screen: LiveScreen): Promise<LiveConnection | null> {
  const live = await LiveConnection.open(key, take.languageCode, take.samples, {
    final: (text, segment) => {
      if (!take.ended) screen.final(text, segment);
    },
    interim: (text) => {
      if (!take.ended) screen.interim(text);
    },
    unanswered: (range) => take.markUnsent(range.start, range.end),
    lost: (connection) => {
      if (!take.captureEnded && take.live === connection && screen.recording()) screen.notice(CONNECTION_LOST_NOTICE);
    },
  });
  if (!live) {
    screen.notice(LIVE_UNAVAILABLE_NOTICE);
    return null;
  }
  if (live.languageCode !== take.languageCode) screen.notice(MULTI_LANGUAGE_NOTICE);
  take.languageCode = live.languageCode;
  return live;
}

function openSocket(key: string, languageCode: string): Promise<WebSocket> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(streamingUrl(languageCode), ['bearer', key]);
    socket.binaryType = 'arraybuffer';
    let settled = false;
    const settle = () => {
      if (settled) return false;
      settled = true;
      clearTimeout(timer);
      return true;
    };
    const timer = setTimeout(() => {
      if (!settle()) return;
      socket.close();
      reject(new Error('timed out connecting to the transcription service'));
    }, OPEN_TIMEOUT_MS);
    socket.onerror = (event) => {
      if (!settle()) return;
      console.error('[recording] deepgram handshake error:', event);
      reject(new Error('websocket connection failed'));
    };
    socket.onclose = (event) => {
      if (!settle()) return;
      console.error(`[recording] deepgram handshake closed: code=${event.code} reason=${event.reason}`);
      reject(new Error(refusalText(event.code, event.reason)));
    };
    socket.onopen = () => {
      if (settle()) resolve(socket);
    };
  });
}

/** True when the socket closed within the time, false when the time ran out. */
function waitForClose(socket: WebSocket, timeoutMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (closed: boolean) => () => {
      clearTimeout(timer);
      socket.removeEventListener('close', onClose);
      resolve(closed);
    };
    const onClose = done(true);
    const timer = setTimeout(done(false), timeoutMs);
    socket.addEventListener('close', onClose);
  });
}

/** Root mean square of a chunk, as a fraction of full scale. */
function chunkLevel(chunk: Int16Array): number {
  if (chunk.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < chunk.length; i++) sum += chunk[i] * chunk[i];
  return Math.sqrt(sum / chunk.length) / 32_768;
}
