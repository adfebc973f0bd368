import { streamingLanguageCode } from '../../frame/languages/languageList';
import { useAuthStore } from '../../frame/session/stores/useAuthStore';
import { useLanguageStore } from '../../frame/session/stores/useLanguageStore';
import { getWindowByLabel } from '../../native/window';
import { collectGarbage } from '../../native/webview';
import { MicrophoneCapture } from '../capture/MicrophoneCapture';
import { SAMPLE_RATE, encodeWav, wavBytes } from '../capture/pcm';
import { hideFloater, hideFloaterIfMainVisible } from '../events/floaterWindows';
import { reportDiscardedTime } from '../events/api/reportDiscardedTime';
import type { TranscriptEntry } from '../records/records';
import { invalidateRecordingQueries } from '../parked/utils/invalidateRecordingQueries';
import { fetchStreamingKey } from '../transcription/api/fetchStreamingKey';
import { registerStreamingSession } from '../transcription/api/registerStreamingSession';
import {
  CLOSE_STREAM_MESSAGE,
  CLOSE_WAIT_MS,
  CONNECTION_LOST_NOTICE,
  KEEP_ALIVE_INTERVAL_MS,
  KEEP_ALIVE_MESSAGE,
  LIVE_UNAVAILABLE_NOTICE,
  MULTI_LANGUAGE_NOTICE,
  OFFLINE_MODE_NOTICE,
  OPEN_TIMEOUT_MS,
  languageCandidates,
  parseLiveResult,
  refusalText,
  streamingUrl,
} from '../transcription/liveTranscription';
import {
  OFFLINE_PASS_INTERVAL_MS,
  OFFLINE_PASS_MIN_SAMPLES,
  OFFLINE_PROMPT,
  offlineTranscribe,
  offlineWarmup,
} from '../transcription/offlineEngine';
import {
  GAP_MIN_SAMPLES,
  mergeByStart,
  sliceSamples,
  splitRangeAtQuietPoints,
  type SampleRange,
} from '../transcription/pieces';
import { notify } from './notify';
import { useRecordingStore, type RecordingStatus } from './stores/useRecordingStore';
import { TAKE_FLUSH_INTERVAL_MS, TakeJournal, type TakeText } from './takeJournal';

export type { SampleRange };

export const NO_MICROPHONE_MESSAGE = 'No microphone was found. Connect one and try again.';
export const MIC_BLOCKED_MESSAGE = 'Microphone access is blocked. Allow microphone access for desktop apps, then try again.';
export const OFFLINE_PROGRESS_MESSAGE = 'Transcribing on this device…';
export const DISK_FULL_NOTICE =
  'This recording can no longer be kept safe on this computer (disk full). Recording goes on in memory: save it before you quit.';

const DURATION_TICK_MS = 1_000;
// No message at all from the service for this long while speech is sent: the connection is lost.
export const SILENT_SERVICE_MS = 15_000;
// About -40 dBFS: quieter chunks are taken for silence, which the service need not answer.
const SPEECH_LEVEL = 0.01;
const LEVEL_TICK_MS = 80;
const SOCKET_OPEN = 1;

// WebKit reports OverconstrainedError when there is no capture device at all.
const NO_DEVICE_ERRORS = new Set(['NotFoundError', 'DevicesNotFoundError', 'OverconstrainedError']);

export class MicPermissionError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'MicPermissionError';
  }
}

class SignedOutDuringStart extends Error {
  override readonly name = 'SignedOutDuringStart';
}

type Timer = ReturnType<typeof setInterval>;

const store = () => useRecordingStore.getState();

const isOpen = (socket: WebSocket | null): socket is WebSocket => socket !== null && socket.readyState === SOCKET_OPEN;

// Service errors carry their request (and its Bearer header); logs get the message only.
export function logText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/** "Meeting - " and the time, now unless given (a recovered take is titled with its start). */
export function defaultRecordingTitle(at: Date = new Date()): string {
  const when = at.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
  return `Meeting - ${when}`;
}

async function showMainWindow(): Promise<void> {
  const main = await getWindowByLabel('main');
  if (!main) return;
  await main.show();
  await main.setFocus();
}

/**
 * Saving a finished take lives with the save job; it plugs in here so the floating bar's Stop,
 * the quit flow and sign-out reach it through the controller.
 */
export interface SessionSaver {
  saveInBackground(controller: RecordingController, title: string, tags: string[], destinationOverride?: string): void;
  saveForExit(controller: RecordingController): Promise<void>;
}

const ACTIVE: ReadonlySet<RecordingStatus> = new Set(['connecting', 'recording', 'paused']);

export class RecordingController {
  mic = new MicrophoneCapture();
  socket: WebSocket | null = null;
  recordedChunks: Int16Array[] = [];
  recordedSamples = 0;
  unsentRanges: SampleRange[] = [];
  offlineMode = false;
  offlineLiveTimer: Timer | null = null;
  offlineLiveCursor = 0;
  offlineLivePass: Promise<void> | null = null;
  offlineLiveSegments = new Set<TranscriptEntry>();
  meetingId: string | null = null;
  durationTimer: Timer | null = null;
  levelTimer: Timer | null = null;
  keepAliveTimer: Timer | null = null;
  resuming = false;
  generation = 0;
  languageCode = 'multi';
  latestLevel = 0;
  startedAt = 0;
  pausedAt = 0;
  pendingDurationSeconds = 0;
  stopping = false;
  pendingSaves = new Set<Promise<unknown>>();
  cachedWav: Blob | null = null;
  /** Stretches the take ends with no text for (an exit finish, failed pieces); the save notes them. */
  untranscribed: SampleRange[] = [];
  /** The stop-time transcription has finished: `untranscribed` alone says what has no text. */
  captureFinished = false;

  saver: SessionSaver | null = null;
  /** The take on disk while it runs; its save or discard forgets it. */
  journal: TakeJournal | null = null;
  journalTimer: Timer | null = null;
  private stopWatchingPhotos: (() => void) | null = null;
  /** The signed-in user who started this take: it is written and parked for them, signed in or not. */
  ownerId: string | number | null = null;
  /** The language name read at start; a sign-out meanwhile resets the language store. */
  language: string | null = null;
  // Set when the session ends while the take is still connecting: nothing may be left running.
  private startAbandoned = false;
  // Recording time (seconds) at which each connection began receiving audio.
  private socketOffsets = new WeakMap<WebSocket, number>();
  // Per connection, in samples: where its last final result ended (its start until one comes)
  // and how far audio was sent on it. At any end, what lies between is audio whose text is lost.
  private finalEnds = new WeakMap<WebSocket, number>();
  private sentEnds = new WeakMap<WebSocket, number>();
  private endedSockets = new WeakSet<WebSocket>();
  private closingAtStop: WebSocket | null = null;
  // When speech was first sent with no message from the service since; null once it answers.
  private unansweredSince: number | null = null;

  // --- lifecycle ---

  async start(): Promise<void> {
    // A take needs someone to own it: without a session it could be neither saved nor parked,
    // and the signed-out window would be held on the recording screen.
    if (!useAuthStore.getState().token) {
      console.warn('[recording] start ignored: nobody is signed in');
      return;
    }
    const current = store().status;
    if (current !== 'idle') {
      // A take that is open (in review, being saved, still running) must not be thrown away by
      // a new start: bring it to the front instead, where it waits for Save or Discard.
      console.warn(`[recording] start ignored: the current recording is still open (status=${current})`);
      showMainWindow().catch(() => undefined);
      return;
    }
    store().reset();
    store().setStatus('connecting');
    this.startAbandoned = false;
    const signedInAt = () => {
      if (this.startAbandoned) throw new SignedOutDuringStart();
    };
    try {
      this.meetingId = crypto.randomUUID();
      this.ownerId = useAuthStore.getState().user?.id ?? null;
      this.language = useLanguageStore.getState().language;
      this.languageCode = streamingLanguageCode(this.language);

      if (!navigator.userAgent.includes('Macintosh')) {
        try {
          const permission = await navigator.permissions.query({ name: 'microphone' as PermissionName });
          if (permission.state !== 'granted') await showMainWindow();
        } catch {
          // Only brings the prompt to the front; the access request below decides.
        }
      }

      try {
        await this.mic.requestAccess();
      } catch (error) {
        console.error('[recording] microphone access failed:', error);
        const name = (error as { name?: unknown } | null)?.name;
        if (typeof name === 'string' && NO_DEVICE_ERRORS.has(name)) throw new Error(NO_MICROPHONE_MESSAGE, { cause: error });
        throw new MicPermissionError(MIC_BLOCKED_MESSAGE, { cause: error });
      }
      signedInAt();

      let key: string | null = null;
      try {
        key = await fetchStreamingKey();
      } catch (error) {
        console.error('[recording] deepgram token request failed:', logText(error));
        store().setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
      }
      signedInAt();
      void registerStreamingSession(this.meetingId);

      if (key !== null) this.socket = await this.connectTranscription(key);
      signedInAt();
      if (this.socket === null) this.offlineMode = await this.enableOfflineTranscription();
      signedInAt();

      await this.mic.start(
        (chunk) => this.handleChunk(chunk),
        (level) => {
          this.latestLevel = level;
        },
      );
      signedInAt();

      this.startedAt = Date.now();
      this.startDurationTimer();
      this.startLevelTimer();
      if (this.offlineMode) this.startOfflineLivePasses();
      store().setStatus('recording');
      this.beginJournal();
      if (this.offlineMode) void notify('Recording started', 'Offline — transcribing on this device.');
      else if (isOpen(this.socket)) void notify('Recording started', 'Live transcription is active.');
    } catch (error) {
      this.socket?.close();
      this.mic.stop();
      if (error instanceof SignedOutDuringStart) {
        // The window goes to sign-in; there is no take to tell about.
        console.warn('[recording] start abandoned: the session ended while connecting');
        store().setStatus('idle');
      } else {
        console.error('[recording] start failed:', error);
        store().setStatus('idle');
        store().setError(error instanceof Error ? error.message : String(error), error instanceof MicPermissionError);
      }
      this.cleanup();
    }
  }

  private beginJournal(): void {
    if (this.ownerId === null || this.meetingId === null) return;
    let told = false;
    const journal = new TakeJournal(
      {
        id: this.meetingId,
        userId: this.ownerId,
        startedAt: new Date(this.startedAt).toISOString(),
        language: this.language ?? 'english',
      },
      () => {
        // Said once a take; the capture itself goes on in memory.
        if (this.journal !== journal || told) return;
        told = true;
        store().setKeepNotice(DISK_FULL_NOTICE);
      },
    );
    this.journal = journal;
    void journal.begin();
    this.journalTimer = setInterval(() => void this.flushJournal(), TAKE_FLUSH_INTERVAL_MS);
    this.stopWatchingPhotos = useRecordingStore.subscribe((state, previous) => {
      if (state.sessionAttachments === previous.sessionAttachments || this.journal !== journal) return;
      const before = new Set(previous.sessionAttachments.map((attachment) => attachment.id));
      const now = new Set(state.sessionAttachments.map((attachment) => attachment.id));
      for (const attachment of state.sessionAttachments) if (!before.has(attachment.id)) void journal.keepPhoto(attachment);
      for (const id of before) if (!now.has(id)) void journal.dropPhoto(id);
    });
  }

  /** The session lets go of its journal (a save owns it now, or it was forgotten): photos taken out of the store stay. */
  releaseJournal(): void {
    this.stopWatchingPhotos?.();
    this.stopWatchingPhotos = null;
    this.journal = null;
  }

  /** What the user has typed as the take's name and chosen as its tags, kept with the take on disk. */
  noteDraft(title: string, tags: string[]): void {
    void this.journal?.noteDraft({ title, tags: [...tags] });
  }

  flushJournal(): Promise<void> {
    return this.journal?.flush(this.recordedChunks, this.takeText()) ?? Promise.resolve();
  }

  /**
   * The stretches that no kept text covers now: before the stop-time pass has finished, what
   * neither the service nor a live pass answered; after it, only what it left (failed pieces, an
   * engine that could not start).
   */
  uncoveredRanges(): SampleRange[] {
    if (this.captureFinished) return [...this.untranscribed];
    const gaps: SampleRange[] = this.offlineMode
      ? [{ start: this.offlineLiveCursor, end: this.recordedSamples }]
      : [...this.unsentRanges];
    const socket = this.socket;
    if (!this.offlineMode && socket && !this.endedSockets.has(socket)) {
      const answered = this.finalEnds.get(socket);
      const sent = this.sentEnds.get(socket);
      if (answered !== undefined && sent !== undefined && sent > answered) gaps.push({ start: answered, end: sent });
    }
    return gaps.filter((range) => range.end > range.start).sort((a, b) => a.start - b.start);
  }

  /** The text so far and, in seconds, the stretches that have none yet. */
  private takeText(): TakeText {
    const untranscribed = this.uncoveredRanges().map((range) => ({ start: range.start / SAMPLE_RATE, end: range.end / SAMPLE_RATE }));
    return { segments: [...store().segments], untranscribed };
  }

  /** The session ends: a start still connecting stops where it is and leaves nothing running. */
  abandonStart(): void {
    if (store().status === 'connecting') this.startAbandoned = true;
  }

  handleChunk(chunk: Int16Array): void {
    const start = this.recordedSamples;
    this.recordedSamples += chunk.length;
    this.recordedChunks.push(chunk);
    if (isOpen(this.socket)) this.watchForSilence(this.socket, chunk);
    if (isOpen(this.socket)) {
      this.socket.send(chunk.buffer as ArrayBuffer);
      this.sentEnds.set(this.socket, this.recordedSamples);
    } else {
      this.markUnsent(start, this.recordedSamples);
    }
  }

  markUnsent(start: number, end: number): void {
    if (end <= start) return;
    const last = this.unsentRanges[this.unsentRanges.length - 1];
    if (!last || last.end < start) {
      this.unsentRanges.push({ start, end });
      return;
    }
    if (last.end === start) {
      last.end = end;
      return;
    }
    // A stretch that reaches back (audio sent whose text never came) joins the ranges it touches.
    const kept = this.unsentRanges.filter((range) => range.end < start || range.start > end);
    const touched = this.unsentRanges.filter((range) => !(range.end < start || range.start > end));
    const merged = touched.reduce((acc, range) => ({ start: Math.min(acc.start, range.start), end: Math.max(acc.end, range.end) }), { start, end });
    this.unsentRanges = [...kept, merged].sort((a, b) => a.start - b.start);
  }

  /** A connection ended (dropped, went silent, or did not finish at stop): its unanswered audio is unsent. */
  private connectionEnded(socket: WebSocket): void {
    if (this.endedSockets.has(socket)) return;
    this.endedSockets.add(socket);
    const sent = this.sentEnds.get(socket);
    const answered = this.finalEnds.get(socket);
    if (sent !== undefined && answered !== undefined) this.markUnsent(answered, sent);
  }

  // A connection that takes speech and answers nothing at all is as good as lost.
  private watchForSilence(socket: WebSocket, chunk: Int16Array): void {
    if (chunkLevel(chunk) < SPEECH_LEVEL) return;
    const now = Date.now();
    this.unansweredSince ??= now;
    if (now - this.unansweredSince < SILENT_SERVICE_MS) return;
    console.warn('[recording] the transcription service has answered nothing for 15 s of speech; treating the connection as lost');
    this.unansweredSince = null;
    this.connectionEnded(socket);
    if (!this.stopping && store().status === 'recording') store().setTranscriptNotice(CONNECTION_LOST_NOTICE);
    socket.close();
  }

  pause(): void {
    this.mic.setMuted(true);
    this.stopTimer('durationTimer');
    this.stopTimer('levelTimer');
    store().pushAudioLevel(0);
    this.pausedAt = Date.now();
    store().setStatus('paused');
    this.stopTimer('keepAliveTimer');
    this.keepAliveTimer = setInterval(() => {
      if (isOpen(this.socket)) this.socket.send(KEEP_ALIVE_MESSAGE);
    }, KEEP_ALIVE_INTERVAL_MS);
  }

  async resume(): Promise<void> {
    if (this.resuming) return;
    this.resuming = true;
    const generation = this.generation;
    try {
      this.stopTimer('keepAliveTimer');
      if (!this.offlineMode && !isOpen(this.socket)) {
        try {
          const socket = await this.connectTranscription(await fetchStreamingKey());
          if (generation !== this.generation) {
            socket?.close();
            return;
          }
          this.socket = socket;
          if (socket && store().transcriptNotice === CONNECTION_LOST_NOTICE) store().setTranscriptNotice(null);
        } catch (error) {
          console.error('[recording] resume: failed to reconnect deepgram socket:', logText(error));
        }
      }
      if (generation !== this.generation) return;
      this.mic.setMuted(false);
      if (this.pausedAt !== 0) {
        this.startedAt += Date.now() - this.pausedAt;
        this.pausedAt = 0;
      }
      this.startDurationTimer();
      this.startLevelTimer();
      store().setStatus('recording');
    } finally {
      this.resuming = false;
    }
  }

  startDurationTimer(): void {
    this.stopTimer('durationTimer');
    this.durationTimer = setInterval(() => {
      store().setDuration(Math.floor((Date.now() - this.startedAt) / 1000));
    }, DURATION_TICK_MS);
  }

  startLevelTimer(): void {
    this.stopTimer('levelTimer');
    this.levelTimer = setInterval(() => store().pushAudioLevel(this.latestLevel), LEVEL_TICK_MS);
  }

  private stopTimer(name: 'durationTimer' | 'levelTimer' | 'keepAliveTimer' | 'offlineLiveTimer' | 'journalTimer'): void {
    const timer = this[name];
    if (timer !== null) clearInterval(timer);
    this[name] = null;
  }

  private stopAllTimers(): void {
    this.stopTimer('durationTimer');
    this.stopTimer('levelTimer');
    this.stopTimer('keepAliveTimer');
    this.stopTimer('offlineLiveTimer');
    this.stopTimer('journalTimer');
  }

  async finishCapture(options: { forExit?: boolean } = {}): Promise<void> {
    // Only a capture under way can finish; a second stop of a take in review would transcribe
    // its gaps twice.
    if (this.stopping || !ACTIVE.has(store().status)) return;
    this.stopping = true;
    const generation = ++this.generation;
    this.stopAllTimers();
    this.mic.stop();
    store().setStatus('stopping');
    // All of the audio is on disk before the long work of finishing begins.
    void this.flushJournal();

    const socket = this.socket;
    if (isOpen(socket)) {
      socket.send(CLOSE_STREAM_MESSAGE);
      // A service that closes after the close-stream message has sent every final it had.
      this.closingAtStop = socket;
      if (!(await waitForClose(socket, CLOSE_WAIT_MS))) this.connectionEnded(socket);
      this.closingAtStop = null;
      socket.close();
    }
    if (generation !== this.generation) {
      this.stopping = false;
      return;
    }

    try {
      await this.transcribeUncoveredAudio({ tailOnly: options.forExit ?? false });
      if (generation === this.generation) this.captureFinished = true;
    } catch (error) {
      console.error('[recording] offline pass failed — saving with the live transcript:', error);
      store().setProcessingMessage(null);
    }
    if (generation !== this.generation) {
      this.stopping = false;
      return;
    }

    this.pendingDurationSeconds = store().durationSeconds;
    await this.flushJournal();
    if (generation !== this.generation) {
      this.stopping = false;
      return;
    }
    if (this.recordedChunks.length > 0) {
      this.cachedWav = encodeWav(this.recordedChunks);
      // The WAV is the take from here on; holding the chunks too would keep the audio twice
      // before the save reads it once more.
      this.recordedChunks = [];
      store().setPreviewUrl(URL.createObjectURL(this.cachedWav));
    }
    store().setStatus('reviewing');
    this.stopping = false;
  }

  async stop(): Promise<void> {
    await this.finishCapture();
    showMainWindow().catch((error) => console.error('[recording] could not show the main window:', error));
    void hideFloater();
  }

  async stopAndAutoSave(): Promise<void> {
    await this.finishCapture();
    if (store().status === 'reviewing') this.saveInBackground(defaultRecordingTitle(), []);
  }

  async discard(): Promise<void> {
    const duration = store().status === 'reviewing' ? this.pendingDurationSeconds : store().durationSeconds;
    this.stopAllTimers();
    this.mic.stop();
    this.socket?.close();
    // A quit right after Discard must not bring the take back: the quit flow waits for this as
    // for a save.
    const forgetting = this.journal?.forget({ photos: true });
    this.releaseJournal();
    if (forgetting) {
      this.pendingSaves.add(forgetting);
      void forgetting.finally(() => this.pendingSaves.delete(forgetting));
    }
    const previewUrl = store().previewUrl;
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    store().setStatus('idle');
    store().reset();
    this.cleanup();
    void collectGarbage();
    await forgetting;
    await hideFloaterIfMainVisible();
    if (duration > 0) void reportDiscardedTime(duration).then(invalidateRecordingQueries);
  }

  cleanup(): void {
    this.generation++;
    this.socket = null;
    this.recordedChunks = [];
    this.recordedSamples = 0;
    this.unsentRanges = [];
    this.offlineMode = false;
    this.offlineLiveTimer = null;
    this.offlineLiveCursor = 0;
    this.offlineLivePass = null;
    this.offlineLiveSegments = new Set();
    this.meetingId = null;
    this.ownerId = null;
    this.language = null;
    this.startAbandoned = false;
    this.durationTimer = null;
    this.levelTimer = null;
    this.keepAliveTimer = null;
    this.resuming = false;
    this.stopping = false;
    this.languageCode = 'multi';
    this.latestLevel = 0;
    this.pausedAt = 0;
    this.cachedWav = null;
    this.untranscribed = [];
    this.captureFinished = false;
    this.releaseJournal();
    this.journalTimer = null;
    this.unansweredSince = null;
    this.closingAtStop = null;
  }

  // --- saving (the save job plugs in through `saver`) ---

  saveInBackground(title: string, tags: string[] = [], destinationOverride?: string): void {
    if (!this.saver) {
      console.error('[recording] background save failed:', 'no save job is available; the recording stays in review');
      return;
    }
    this.saver.saveInBackground(this, title, tags, destinationOverride);
  }

  /** Ends an open capture (only the on-device tail is transcribed) and saves; never fails. */
  async saveForExit(): Promise<void> {
    try {
      if (this.saver) {
        await this.saver.saveForExit(this);
        return;
      }
      if (ACTIVE.has(store().status)) await this.finishCapture({ forExit: true });
    } catch (error) {
      console.error('[recording] saveForExit failed — exiting anyway:', error);
    }
  }

  // --- live connection ---

  async connectTranscription(key: string): Promise<WebSocket | null> {
    const candidates = languageCandidates(this.languageCode);
    for (const [index, candidate] of candidates.entries()) {
      try {
        const socket = await this.openSocket(key, candidate);
        this.languageCode = candidate;
        this.socketOffsets.set(socket, this.recordedSamples / SAMPLE_RATE);
        this.finalEnds.set(socket, this.recordedSamples);
        this.unansweredSince = null;
        if (index > 0) store().setTranscriptNotice(MULTI_LANGUAGE_NOTICE);
        return socket;
      } catch (error) {
        console.error(`[recording] deepgram websocket failed to open (language=${candidate}):`, logText(error));
      }
    }
    store().setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
    return null;
  }

  openSocket(key: string, languageCode: string): Promise<WebSocket> {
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
        if (!settle()) return;
        socket.onmessage = (event) => this.handleMessage(event);
        socket.onerror = (event) => console.error('[recording] deepgram socket error:', event);
        socket.onclose = (event) => {
          console.warn(`[recording] deepgram socket closed: code=${event.code} reason=${event.reason}`);
          if (this.closingAtStop !== socket) this.connectionEnded(socket);
          if (!this.stopping && this.socket === socket && store().status === 'recording') {
            store().setTranscriptNotice(CONNECTION_LOST_NOTICE);
          }
        };
        resolve(socket);
      };
    });
  }

  handleMessage(event: MessageEvent): void {
    try {
      const socket = event.target as WebSocket;
      if (socket === this.socket) this.unansweredSince = null;
      const offset = this.socketOffsets.get(socket) ?? 0;
      const result = parseLiveResult(event.data, offset);
      if (!result) return;
      if (result.kind === 'final') {
        store().appendFinal(result.text, result.segment);
        const end = result.segment.end;
        const answered = this.finalEnds.get(socket);
        if (end !== undefined && answered !== undefined) this.finalEnds.set(socket, Math.max(answered, Math.round(end * SAMPLE_RATE)));
      } else {
        store().setInterim(result.text);
      }
    } catch (error) {
      console.error('[recording] could not handle a transcription message:', error);
    }
  }

  // --- on-device transcription ---

  async enableOfflineTranscription(): Promise<boolean> {
    try {
      await offlineWarmup();
      store().setTranscriptNotice(OFFLINE_MODE_NOTICE);
      return true;
    } catch (error) {
      console.error('[recording] offline transcription model unavailable:', error);
      store().setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
      return false;
    }
  }

  startOfflineLivePasses(): void {
    this.stopTimer('offlineLiveTimer');
    this.offlineLiveTimer = setInterval(() => {
      if (store().status !== 'recording' || this.offlineLivePass) return;
      const start = this.offlineLiveCursor;
      const end = this.recordedSamples;
      if (end - start < OFFLINE_PASS_MIN_SAMPLES) return;
      const pass = this.runOfflineLivePass(start, end).finally(() => {
        if (this.offlineLivePass === pass) this.offlineLivePass = null;
      });
      this.offlineLivePass = pass;
    }, OFFLINE_PASS_INTERVAL_MS);
  }

  async runOfflineLivePass(start: number, end: number): Promise<void> {
    const generation = this.generation;
    try {
      const segments = await this.transcribeRangeOffline({ start, end });
      if (generation !== this.generation) return;
      this.offlineLiveCursor = end;
      for (const segment of segments) {
        this.offlineLiveSegments.add(segment);
        store().appendFinal(segment.text, segment);
      }
    } catch (error) {
      console.warn('[recording] offline live pass failed (will retry next tick):', error);
    }
  }

  sliceSamples(start: number, end: number): Int16Array[] {
    return sliceSamples(this.recordedChunks, start, end);
  }

  async transcribeRangeOffline(range: SampleRange): Promise<TranscriptEntry[]> {
    const wav = wavBytes(this.sliceSamples(range.start, range.end));
    const result = await offlineTranscribe(wav, { offsetSeconds: range.start / SAMPLE_RATE, prompt: OFFLINE_PROMPT });
    return result.segments;
  }

  splitRangeAtQuietPoints(range: SampleRange): SampleRange[] {
    return splitRangeAtQuietPoints(this.recordedChunks, range);
  }

  async transcribeUncoveredAudio(options: { tailOnly: boolean }): Promise<void> {
    if (this.offlineLivePass) await this.offlineLivePass.catch(() => undefined);

    const gaps = this.unsentRanges.filter((range) => range.end - range.start >= GAP_MIN_SAMPLES);
    let ranges: SampleRange[];
    if (options.tailOnly) {
      // A live take that ends for the exit leaves its gaps for a pass after the next start.
      if (!this.offlineMode) {
        this.untranscribed = gaps;
        return;
      }
      ranges = [{ start: this.offlineLiveCursor, end: this.recordedSamples }];
    } else {
      ranges = gaps;
    }
    ranges = ranges.filter((range) => range.end - range.start >= GAP_MIN_SAMPLES);
    if (ranges.length === 0) return;

    if (!this.offlineMode) {
      try {
        await offlineWarmup();
      } catch (error) {
        console.error('[recording] offline model unavailable for the gap after the socket dropped:', error);
        this.untranscribed = ranges;
        return;
      }
    }

    const pieces = ranges.flatMap((range) => this.splitRangeAtQuietPoints(range));
    const added: TranscriptEntry[] = [];
    const failed: SampleRange[] = [];
    for (const [index, piece] of pieces.entries()) {
      store().setProcessingMessage(
        pieces.length === 1 ? OFFLINE_PROGRESS_MESSAGE : `${OFFLINE_PROGRESS_MESSAGE} (${index + 1}/${pieces.length})`,
      );
      try {
        added.push(...(await this.transcribeRangeOffline(piece)));
      } catch (error) {
        failed.push(piece);
        console.error('[recording] offline pass failed for a piece of the recording:', error);
      }
    }
    store().setProcessingMessage(null);
    this.untranscribed = failed;

    if (options.tailOnly) {
      for (const segment of added) {
        store().appendFinal(segment.text, segment);
        this.offlineLiveSegments.add(segment);
      }
      return;
    }
    const merged = mergeByStart(store().segments, this.offlineLiveSegments, failed, added);
    this.offlineLiveSegments = new Set();
    store().replaceSegments(merged);
  }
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

export const recordingController = new RecordingController();

export async function startRecordingFlow(navigate: (path: string) => void | Promise<void>): Promise<void> {
  await navigate('/recording');
  await recordingController.start();
}
