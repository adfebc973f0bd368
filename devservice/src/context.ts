import { createHash, randomBytes } from 'node:crypto';
import type { Clock } from './clock.ts';
import type { Store } from './state.ts';

export interface Options {
  host: string;
  port: number;
  snapshot: string | null;
  seed: 'demo' | null;
  supportAddress: string;
  extraOrigins: string[];
  // Quiet time after which an open stream is closed (the hosted service uses about 10 s).
  streamIdleMs: number;
  log: (line: string) => void;
}

export interface JournalEntry {
  seq: number;
  at: string;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body?: unknown;
  parts?: { name: string; filename?: string; content_type?: string; size?: number; value?: string }[];
  status?: number;
  fault?: number;
}

export interface FaultRule {
  id: number;
  method: string; // "*" for any
  path: string; // full path; "*" stands for one path segment
  status: number | null;
  body: unknown; // JSON answer body
  text: string | null; // non-JSON answer body
  delay_ms: number;
  drop: boolean;
  remaining: number | null; // null: every matching request
  hits: number;
}

export interface StreamControl {
  refuse_languages: string[];
  handshake_delay_ms: number;
  drop_after_frames: number | null;
  never_close_after_close_stream: boolean;
}

export interface StreamRecord {
  id: number;
  opened_at: string;
  query: Record<string, string>;
  language: string;
  frames: number;
  audio_bytes: number;
  keep_alives: number;
  close_stream: boolean;
  results: { is_final: boolean; transcript: string; start: number; duration: number }[];
  closed: { code: number; reason: string; by: 'service' | 'client' | 'dropped' } | null;
}

export interface OutboxMessage {
  id: number;
  to: string;
  purpose: string;
  code: string;
  subject: string;
  text: string;
  sent_at: string;
}

export const defaultStreamControl = (): StreamControl => ({
  refuse_languages: [],
  handshake_delay_ms: 0,
  drop_after_frames: null,
  never_close_after_close_stream: false,
});

// What every route module shares: the state, the clock and the development side channels
// (outbox, journal, fault rules) that the control API reads and sets.
export class Ctx {
  port: number;
  journal: JournalEntry[] = [];
  journalSeq = 0;
  faults: FaultRule[] = [];
  faultSeq = 0;
  outbox: OutboxMessage[] = [];
  outboxSeq = 0;
  stream: StreamControl = defaultStreamControl();
  streams: StreamRecord[] = [];
  streamSeq = 0;
  // Sign-in codes are one-shot state, deliberately not kept in the snapshot.
  otps = new Map<string, { digest: string; expires_at: number; wrong: number; locked: boolean }>();
  otpSends = new Map<string, number[]>();
  // Drive consent pages opened from an authorisation URL: nonce -> who and which drive.
  consents = new Map<string, { user_id: number; drive: 'google' | 'onedrive'; expires_at: number }>();

  constructor(
    readonly store: Store,
    readonly clock: Clock,
    readonly options: Options,
  ) {
    this.port = options.port;
  }

  get origin(): string {
    const host = this.options.host.includes(':') ? `[${this.options.host}]` : this.options.host;
    return `http://${host}:${this.port}`;
  }

  get data() {
    return this.store.data;
  }

  changed(): void {
    this.store.changed();
  }
}

export const digest = (secret: string) => createHash('sha256').update(secret).digest('hex');
export const randomToken = (bytes = 24) => randomBytes(bytes).toString('base64url');
export const randomHex = (bytes = 12) => randomBytes(bytes).toString('hex');
