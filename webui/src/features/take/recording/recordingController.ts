// The recording's state machine: start, pause, resume, finish, discard. It holds the one take
// under way (or in review); everything that runs for a take lives and ends with it.
import { streamingLanguageCode } from '../../../shared/languages/languageList';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import { collectGarbage } from '../../../shared/native/webview';
import { MicrophoneCapture } from '../capture/MicrophoneCapture';
import { SAMPLE_RATE } from '../capture/pcm';
import { hideFloater, hideFloaterIfMainVisible, showMainWindow } from '../events/floaterWindows';
import { reportDiscardedTime } from '../events/api/reportDiscardedTime';
import type { TranscriptEntry } from '../../library/records/records';
import { invalidateRecordingQueries } from '../../saving/parked/utils/invalidateRecordingQueries';
import { fetchStreamingKey } from '../transcription/api/fetchStreamingKey';
import { registerStreamingSession } from '../transcription/api/registerStreamingSession';
import { CONNECTION_LOST_NOTICE, LIVE_UNAVAILABLE_NOTICE, OFFLINE_MODE_NOTICE } from '../transcription/liveTranscription';
import { mergeByStart, type SampleRange } from '../transcription/pieces';
import { fillTakeGaps, memorySamples, transcribePiece } from './gapPass';
import { connectTake, type LiveConnection, logText } from './liveConnection';
import { MicPermissionError, requestMicrophone } from './microphoneAccess';
import { noticesPassed, notify } from './notify';
import { engineReady, OFFLINE_PASS_INTERVAL_MS, OfflineLivePasses } from './offlineLivePasses';
import { useRecordingStore, type RecordingStatus } from './stores/useRecordingStore';
import { quitWaitsFor } from './quitWaits';
import { defaultRecordingTitle, Take, type TakeSnapshot } from './take';
import { DISK_FULL_NOTICE, TAKE_FLUSH_INTERVAL_MS } from './takeJournal';
import { TakeView } from './takeView';

export { defaultRecordingTitle };
export { MIC_BLOCKED_MESSAGE, NO_MICROPHONE_MESSAGE } from './microphoneAccess';
export { DISK_FULL_NOTICE } from './takeJournal';

const DURATION_TICK_MS = 1_000;
const LEVEL_TICK_MS = 80;

class SignedOutDuringStart extends Error {
  override readonly name = 'SignedOutDuringStart';
}

const store = () => useRecordingStore.getState();
const ACTIVE: ReadonlySet<RecordingStatus> = new Set(['connecting', 'recording', 'paused']);

export class RecordingController extends TakeView {
  mic = new MicrophoneCapture();
  /** One resume at a time: a second press while it reconnects returns at once. */
  resuming = false;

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
    store().takeOpened();
    const language = useLanguageStore.getState().language;
    const take = new Take(crypto.randomUUID(), useAuthStore.getState().user?.id ?? null, language, streamingLanguageCode(language));
    this.take = take;
    const signedInAt = () => {
      if (take.abandoned) throw new SignedOutDuringStart();
    };
    try {
      await requestMicrophone(this.mic, showMainWindow);
      signedInAt();
      let key: string | null = null;
      try {
        key = await fetchStreamingKey();
      } catch (error) {
        console.error('[recording] deepgram token request failed:', logText(error));
        store().setTranscriptNotice(LIVE_UNAVAILABLE_NOTICE);
      }
      signedInAt();
      void registerStreamingSession(take.id);
      if (key !== null) take.live = await this.connect(take, key);
      signedInAt();
      if (take.live === null) {
        const ready = await engineReady();
        store().setTranscriptNotice(ready ? OFFLINE_MODE_NOTICE : LIVE_UNAVAILABLE_NOTICE);
        if (ready) take.passes = new OfflineLivePasses((range) => this.transcribeRangeOffline(range), (segment) => store().appendFinal(segment.text, segment));
      }
      signedInAt();
      await this.mic.start(
        (chunk) => take.record(chunk),
        (level) => {
          take.latestLevel = level;
        },
      );
      signedInAt();
      take.startedAt = Date.now();
      take.clockFrom = performance.now();
      this.runClock(take);
      const passes = take.passes;
      if (passes) take.every('passes', OFFLINE_PASS_INTERVAL_MS, () => store().status === 'recording' && passes.tick(take.samples));
      store().captureStarted();
      take.openJournal(() => store().setKeepNotice(DISK_FULL_NOTICE));
      take.every('journal', TAKE_FLUSH_INTERVAL_MS, () => void this.flushJournal());
      if (passes) void notify('Recording started', 'Offline — transcribing on this device.', take.id);
      else if (take.live?.isOpen) void notify('Recording started', 'Live transcription is active.', take.id);
    } catch (error) {
      take.live?.close();
      this.mic.stop();
      if (error instanceof SignedOutDuringStart) {
        // The window goes to sign-in; there is no take to tell about.
        console.warn('[recording] start abandoned: the session ended while connecting');
        store().startEnded();
      } else {
        console.error('[recording] start failed:', error);
        store().startEnded({ message: error instanceof Error ? error.message : String(error), micBlocked: error instanceof MicPermissionError });
      }
      this.endTake();
    }
  }

  /** The session ends: a start still connecting stops where it is and leaves nothing running. */
  abandonStart(): void {
    if (store().status === 'connecting' && this.take) this.take.abandoned = true;
  }

  pause(): void {
    const take = this.take;
    if (!take) return;
    this.mic.setMuted(true);
    take.stopTimer('clock');
    take.stopTimer('level');
    take.pausedAt = performance.now();
    store().takePaused();
    take.live?.keepAlive(true);
  }

  async resume(): Promise<void> {
    const take = this.take;
    if (!take || this.resuming) return;
    this.resuming = true;
    try {
      take.live?.keepAlive(false);
      if (!take.passes && !take.live?.isOpen) {
        try {
          const live = await this.connect(take, await fetchStreamingKey());
          if (take.ended || take.captureEnded) {
            live?.close();
            return;
          }
          take.live = live;
          if (live && store().transcriptNotice === CONNECTION_LOST_NOTICE) store().setTranscriptNotice(null);
        } catch (error) {
          console.error('[recording] resume: failed to reconnect deepgram socket:', logText(error));
        }
      }
      if (take.ended || take.captureEnded) return;
      this.mic.setMuted(false);
      if (take.pausedAt !== 0) {
        take.clockFrom += performance.now() - take.pausedAt;
        take.pausedAt = 0;
      }
      this.runClock(take);
      store().captureStarted();
    } finally {
      this.resuming = false;
    }
  }

  /** Ends the capture and the take's transcription; the take then waits in review. */
  async finishCapture(options: { forExit?: boolean } = {}): Promise<TakeSnapshot | null> {
    const take = this.take;
    // Only a capture under way can finish; a second stop of a take in review would transcribe
    // its gaps twice.
    if (!take || take.captureEnded || !ACTIVE.has(store().status)) return null;
    take.captureEnded = true;
    noticesPassed(take.id);
    take.stopTimers();
    void take.passes?.close();
    // All of the audio goes to disk, and the shell makes its WAV, beside the long work of
    // finishing; the microphone lets go while the shell copies.
    this.mic.stop(take.writeOut(store().segments));
    store().stopPressed();
    await take.live?.finish();
    if (take.ended) return null;
    try {
      await this.transcribeUncoveredAudio(take, options.forExit ?? false);
      take.captureFinished = !take.ended;
    } catch (error) {
      console.error('[recording] offline pass failed — saving with the live transcript:', error);
      store().setProcessingMessage(null);
    }
    if (take.ended) return null;
    // Its length is its audio's, whatever the wall clock did meanwhile.
    take.durationSeconds = Math.floor(take.samples / SAMPLE_RATE);
    // The review waits for the take's WAV, not for its text on disk: that is for a crash in
    // review, and the take is not handed on before it is written.
    const written = this.flushJournal();
    const previewUrl = await take.keepAudio();
    if (take.ended) return null;
    store().reviewReady(previewUrl, take.samples / SAMPLE_RATE);
    await written;
    return take.ended ? null : this.snapshot();
  }

  /** The take in review, frozen for its save. */
  snapshot(): TakeSnapshot | null {
    return this.take?.freeze(store().segments, store().sessionAttachments) ?? null;
  }

  /** The take while its stop-time pass still runs (a quit meanwhile), with its audio from memory. */
  unfinishedSnapshot(): TakeSnapshot | null {
    return this.take?.freezeUnfinished(store().segments, store().sessionAttachments, store().durationSeconds) ?? null;
  }

  /** The take leaves the session: its save owns the snapshot, the journal and the photos from here on. */
  release(): void {
    this.take?.releaseJournal();
    const previewUrl = store().previewUrl;
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    store().takeReleased();
    this.endTake();
  }

  /** An open capture ends for the exit: only the on-device tail is transcribed. Never fails. */
  async saveForExit(): Promise<void> {
    try {
      if (ACTIVE.has(store().status)) await this.finishCapture({ forExit: true });
    } catch (error) {
      console.error('[recording] saveForExit failed — exiting anyway:', error);
    }
  }

  async stop(): Promise<void> {
    await this.finishCapture();
    showMainWindow().catch((error) => console.error('[recording] could not show the main window:', error));
    void hideFloater();
  }

  async discard(): Promise<void> {
    const take = this.take;
    const duration = store().status === 'reviewing' ? (take?.durationSeconds ?? 0) : store().durationSeconds;
    this.mic.stop();
    // A quit right after Discard must not bring the take back: the quit flow waits for this as
    // for a save.
    const forgetting = take?.journal?.forget({ photos: true });
    if (forgetting) quitWaitsFor(forgetting);
    const previewUrl = store().previewUrl;
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    store().takeDiscarded();
    if (take) noticesPassed(take.id);
    this.endTake();
    void collectGarbage();
    await forgetting;
    await hideFloaterIfMainVisible();
    if (duration > 0) void reportDiscardedTime(duration).then(invalidateRecordingQueries);
  }

  /** What the user has typed as the take's name and chosen as its tags, kept with the take on disk. */
  noteDraft(title: string, tags: string[]): void {
    void this.take?.journal?.noteDraft({ title, tags: [...tags] });
  }

  flushJournal(): Promise<void> {
    return this.take?.flushJournal(store().segments) ?? Promise.resolve();
  }

  async transcribeRangeOffline(range: SampleRange): Promise<TranscriptEntry[]> {
    const take = this.take;
    return take ? transcribePiece(memorySamples(() => take.chunks), range) : [];
  }

  private connect(take: Take, key: string): Promise<LiveConnection | null> {
    return connectTake(take, key, {
      final: (text, segment) => store().appendFinal(text, segment),
      interim: (text) => store().setInterim(text),
      notice: (notice) => store().setTranscriptNotice(notice),
      recording: () => store().status === 'recording',
    });
  }

  private runClock(take: Take): void {
    take.every('clock', DURATION_TICK_MS, () => store().setDuration(Math.floor((performance.now() - take.clockFrom) / 1000)));
    take.every('level', LEVEL_TICK_MS, () => store().pushAudioLevel(take.latestLevel));
  }

  private async transcribeUncoveredAudio(take: Take, tailOnly: boolean): Promise<void> {
    const filled = await fillTakeGaps(take, tailOnly, (piece) => this.transcribeRangeOffline(piece), (message) => store().setProcessingMessage(message));
    if (!filled) return;
    if (tailOnly) take.passes?.keep(filled.added);
    else store().replaceSegments(mergeByStart(store().segments, take.passes?.segments ?? new Set(), filled.failed, filled.added));
  }
}

export const recordingController = new RecordingController();

export async function startRecordingFlow(navigate: (path: string) => void | Promise<void>): Promise<void> {
  await navigate('/recording');
  await recordingController.start();
}
