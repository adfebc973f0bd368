// One take, from Start to its save or discard: its audio, what of it the live service never heard
// or answered, and everything that runs for it (timers, its live connection, its journal). Ending
// the take stops all of that at once; a callback that finds its take ended does nothing, so no
// late answer of one take reaches the next.
import { mediaUrl } from '../../../shared/native/fs';
import { SAMPLE_RATE, encodeWav, wavBytes } from '../capture/pcm';
import type { TimeRange, TranscriptEntry } from '../../library/records/records';
import { sliceSamples, type SampleRange } from '../transcription/pieces';
import { worthAPass } from './gapPass';
import type { LiveConnection } from './liveConnection';
import type { OfflineLivePasses } from './offlineLivePasses';
import type { SessionAttachment } from './stores/useRecordingStore';
import { TakeJournal, watchSessionPhotos } from './takeJournal';

/** The finished take's audio: a WAV file the shell made from the journal, or in memory when the journal could not keep it. */
export type TakeAudio = { wavPath: string } | { wav: Blob | Uint8Array };

/** A finished take as its save needs it, frozen so the session can let the take go at once. */
export interface TakeSnapshot {
  recordingId: string;
  ownerId: string | number | null;
  language: string | null;
  durationSeconds: number;
  /** Null for a take that caught no audio. */
  audio: TakeAudio | null;
  segments: TranscriptEntry[];
  attachments: SessionAttachment[];
  /** Stretches (seconds) that have no text yet. */
  untranscribed: TimeRange[];
  journal: TakeJournal | null;
}

type TimerName = 'clock' | 'level' | 'passes' | 'journal';

interface PlayableWav {
  path: string;
  url: string;
}

/** "Meeting - " and the time, now unless given (a recovered take is titled with its start). */
export function defaultRecordingTitle(at: Date = new Date()): string {
  const when = at.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
  return `Meeting - ${when}`;
}

export const secondsOf = (ranges: readonly SampleRange[]): TimeRange[] =>
  ranges.map((range) => ({ start: range.start / SAMPLE_RATE, end: range.end / SAMPLE_RATE }));

export class Take {
  chunks: Int16Array[] = [];
  samples = 0;
  /** Stretches the live service never heard, or heard without answering. */
  unsent: SampleRange[] = [];
  /** Stretches the take ends with no text for (an exit finish, failed pieces). */
  untranscribed: SampleRange[] = [];
  /** The stop-time pass has run: `untranscribed` alone says what has no text. */
  captureFinished = false;
  /** Stop was pressed (or the exit finished it): no connection or pass gives text from here on. */
  captureEnded = false;
  /** The session ended while the take was still connecting. */
  abandoned = false;
  ended = false;
  live: LiveConnection | null = null;
  /** Set when the take is transcribed on this device as it goes. */
  passes: OfflineLivePasses | null = null;
  journal: TakeJournal | null = null;
  audio: TakeAudio | null = null;
  durationSeconds = 0;
  /** The wall-clock time it started at: when it was made, not how long it is. */
  startedAt = 0;
  /** The monotonic clock the screen's timer counts from (moved on by pauses). */
  clockFrom = 0;
  pausedAt = 0;
  latestLevel = 0;
  private timers = new Map<TimerName, ReturnType<typeof setInterval>>();
  /** The shell's WAV of the take and the address it plays at, asked for as capture ends; null when the journal could not give it. */
  private wavMade: Promise<PlayableWav | null> | null = null;
  private stopWatchingPhotos: (() => void) | null = null;

  constructor(
    public id: string,
    public ownerId: string | number | null,
    readonly language: string | null,
    public languageCode: string,
  ) {}

  append(chunk: Int16Array): void {
    this.chunks.push(chunk);
    this.samples += chunk.length;
  }

  /** A chunk from the microphone: kept, and sent live; what the connection cannot take is marked unsent. */
  record(chunk: Int16Array): void {
    // A block the capture delivered after Stop is not the take's: its WAV is under way.
    if (this.captureEnded) return;
    const start = this.samples;
    this.append(chunk);
    if (!this.live?.send(chunk, this.samples)) this.markUnsent(start, this.samples);
  }

  slice(start: number, end: number): Int16Array[] {
    return sliceSamples(this.chunks, start, end);
  }

  markUnsent(start: number, end: number): void {
    if (end <= start) return;
    const last = this.unsent[this.unsent.length - 1];
    if (!last || last.end < start) {
      this.unsent.push({ start, end });
      return;
    }
    if (last.end === start) {
      last.end = end;
      return;
    }
    // A stretch that reaches back (audio sent whose text never came) joins the ranges it touches.
    const apart = (range: SampleRange) => range.end < start || range.start > end;
    const merged = this.unsent
      .filter((range) => !apart(range))
      .reduce((acc, range) => ({ start: Math.min(acc.start, range.start), end: Math.max(acc.end, range.end) }), { start, end });
    this.unsent = [...this.unsent.filter(apart), merged].sort((a, b) => a.start - b.start);
  }

  /**
   * The stretches that no kept text covers now: before the stop-time pass has finished, what
   * neither the service nor a live pass answered; after it, only what it left.
   */
  uncovered(): SampleRange[] {
    if (this.captureFinished) return [...this.untranscribed];
    const gaps = this.passes ? [{ start: this.passes.cursor, end: this.samples }] : [...this.unsent];
    const awaited = this.passes ? null : this.live?.awaited();
    if (awaited) gaps.push(awaited);
    return gaps.filter((range) => range.end > range.start).sort((a, b) => a.start - b.start);
  }

  /**
   * What the stop-time pass transcribes: the stretches the service never heard, or for an exit
   * only the tail after the last on-device pass (a live take's gaps wait for the next start).
   */
  stretchesToFill(tailOnly: boolean): SampleRange[] {
    const ranges = tailOnly && this.passes ? [{ start: this.passes.cursor, end: this.samples }] : this.unsent;
    return ranges.filter(worthAPass);
  }

  every(name: TimerName, ms: number, tick: () => void): void {
    this.stopTimer(name);
    if (!this.ended) this.timers.set(name, setInterval(tick, ms));
  }

  stopTimer(name: TimerName): void {
    const timer = this.timers.get(name);
    if (timer !== undefined) clearInterval(timer);
    this.timers.delete(name);
  }

  stopTimers(): void {
    for (const name of [...this.timers.keys()]) this.stopTimer(name);
  }

  /** The take is kept on disk as it is recorded; `onFull` is told once when the disk stops taking it. */
  openJournal(onFull: () => void): void {
    if (this.ownerId === null) return;
    let told = false;
    const journal = new TakeJournal(
      { id: this.id, userId: this.ownerId, startedAt: new Date(this.startedAt).toISOString(), language: this.language ?? 'english' },
      () => {
        // Said once a take; the capture itself goes on in memory.
        if (this.journal !== journal || told) return;
        told = true;
        onFull();
      },
    );
    void journal.begin();
    this.journal = journal;
    this.stopWatchingPhotos = watchSessionPhotos(journal);
  }

  flushJournal(segments: readonly TranscriptEntry[]): Promise<void> {
    return this.journal?.flush(this.chunks, { segments: [...segments], untranscribed: secondsOf(this.uncovered()) }) ?? Promise.resolve();
  }

  /**
   * Capture has ended: the rest of the audio goes to the journal, and the shell starts making the
   * take's WAV from it now, beside the connection's close and the stop-time pass, which read the
   * chunks in memory meanwhile. Settles once the shell copies the audio, or no WAV is made.
   */
  writeOut(segments: readonly TranscriptEntry[]): Promise<void> {
    void this.flushJournal(segments);
    let copying!: () => void;
    const underWay = new Promise<void>((resolve) => (copying = resolve));
    this.wavMade = this.askForWav(copying).finally(copying);
    return underWay;
  }

  private askForWav(whileCopying?: () => void): Promise<PlayableWav | null> {
    if (!this.journal || this.samples === 0) return Promise.resolve(null);
    return this.journal
      .wavFile(this.chunks.length, whileCopying)
      .then(async (path) => ({ path, url: await mediaUrl(path) }))
      .catch(() => null);
  }

  /** The take lets go of its journal (a save owns it now, or it was forgotten). */
  releaseJournal(): void {
    this.stopWatchingPhotos?.();
    this.stopWatchingPhotos = null;
    this.journal = null;
  }

  /**
   * The finished take's WAV, for review and save: made by the shell from the journal when it holds
   * the whole take, else built here from memory. Answers the address the review plays it from.
   */
  async keepAudio(): Promise<string | null> {
    if (this.samples === 0) return null;
    // Asked again when the first try failed: a disk that was full at Stop may have room now.
    const made = (await this.wavMade) ?? (await this.askForWav());
    let preview: string;
    if (made) {
      this.audio = { wavPath: made.path };
      preview = made.url;
    } else {
      const wav = encodeWav(this.chunks);
      this.audio = { wav };
      preview = URL.createObjectURL(wav);
    }
    // The WAV is the take from here on: holding the chunks too would keep its audio twice.
    this.chunks = [];
    return preview;
  }

  freeze(segments: readonly TranscriptEntry[], attachments: readonly SessionAttachment[]): TakeSnapshot {
    return {
      recordingId: this.id,
      ownerId: this.ownerId,
      language: this.language,
      durationSeconds: this.durationSeconds,
      audio: this.audio,
      segments: [...segments],
      attachments: [...attachments],
      untranscribed: secondsOf(this.untranscribed),
      journal: this.journal,
    };
  }

  /**
   * The take before its stop-time pass has ended: its audio from memory, and as without text what
   * no kept text covers yet (a pass still running loses its text, not the live text).
   */
  freezeUnfinished(segments: readonly TranscriptEntry[], attachments: readonly SessionAttachment[], durationSeconds: number): TakeSnapshot | null {
    if (this.chunks.length === 0) return null;
    return { ...this.freeze(segments, attachments), durationSeconds, audio: { wav: wavBytes(this.chunks) }, untranscribed: secondsOf(this.uncovered()) };
  }

  /** Everything that runs for the take stops; what it holds goes with it. */
  end(): void {
    this.ended = true;
    this.stopTimers();
    this.live?.close();
    this.releaseJournal();
  }
}
