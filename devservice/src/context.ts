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
  // The request waits until the rule is removed, then the rest of the rule applies (with no
  // status, drop or delay, its own handler answers it).
  hold: boolean;
  skip: number; // matching requests still let through untouched before the rule applies
  remaining: number | null; // null: every matching request
  hits: number;
  held: number; // requests waiting now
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
  // What lets each held request of a rule go on, by the rule's id.
  private holds = new Map<number, (() => void)[]>();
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

  /** Waits until the rule is removed (`releaseFaults`). */
  holdFor(rule: FaultRule): Promise<void> {
    return new Promise((resolve) => this.holds.set(rule.id, [...(this.holds.get(rule.id) ?? []), resolve]));
  }

  /** Removes the rules (every rule without ids) and lets the requests they hold go on. */
  releaseFaults(ids?: number[]): void {
    const gone = ids ?? this.faults.map((f) => f.id);
    this.faults = this.faults.filter((f) => !gone.includes(f.id));
    for (const id of ids ?? [...this.holds.keys()]) {
      for (const release of this.holds.get(id) ?? []) release();
      this.holds.delete(id);
    }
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
