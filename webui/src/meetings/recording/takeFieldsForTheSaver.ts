// What the save job reaches through the controller today: its plug, and the controller's fields
// as the save job and older tests read (and set) them, each a view of the take held. They go once
// the save takes the snapshot that finishing the take returns.
import type { SampleRange } from '../transcription/pieces';
import type { RecordingController } from './recordingController';
import { useRecordingStore, type RecordingStatus } from './stores/useRecordingStore';
import { Take } from './take';
import type { TakeJournal } from './takeJournal';

export const ACTIVE: ReadonlySet<RecordingStatus> = new Set(['connecting', 'recording', 'paused']);

/**
 * Saving a finished take lives with the save job; it plugs in here so the floating bar's Stop,
 * the quit flow and sign-out reach it through the controller.
 */
export interface SessionSaver {
  saveInBackground(controller: RecordingController, title: string, tags: string[], destinationOverride?: string): void;
  saveForExit(controller: RecordingController): Promise<void>;
}

export abstract class TakeFieldsForTheSaver {
  /** The take under way or in review; null between takes. */
  take: Take | null = null;
  saver: SessionSaver | null = null;

  abstract finishCapture(options?: { forExit?: boolean }): Promise<unknown>;

  saveInBackground(title: string, tags: string[] = [], destinationOverride?: string): void {
    if (!this.saver) {
      console.error('[recording] background save failed:', 'no save job is available; the recording stays in review');
      return;
    }
    this.saver.saveInBackground(this as unknown as RecordingController, title, tags, destinationOverride);
  }

  /** Ends an open capture (only the on-device tail is transcribed) and saves; never fails. */
  async saveForExit(): Promise<void> {
    try {
      if (this.saver) {
        await this.saver.saveForExit(this as unknown as RecordingController);
        return;
      }
      if (ACTIVE.has(useRecordingStore.getState().status)) await this.finishCapture({ forExit: true });
    } catch (error) {
      console.error('[recording] saveForExit failed — exiting anyway:', error);
    }
  }


  /** Saves (and discards) whose work a quit must wait for. */
  pendingSaves = new Set<Promise<unknown>>();

  // A take set up from outside (a save job's test) is a finished take with no audio yet.
  private held(): Take {
    this.take ??= new Take(crypto.randomUUID(), null, null, 'multi');
    return this.take;
  }

  /** Everything the take held goes with it. */
  protected endTake(): void {
    this.take?.end();
    this.take = null;
  }

  cleanup(): void {
    this.endTake();
  }

  releaseJournal(): void {
    this.take?.releaseJournal();
  }

  uncoveredRanges(): SampleRange[] {
    return this.take?.uncovered() ?? [];
  }

  get recordedChunks(): Int16Array[] {
    return this.take?.chunks ?? [];
  }
  set recordedChunks(chunks: Int16Array[]) {
    this.held().chunks = chunks;
  }
  get recordedSamples(): number {
    return this.take?.samples ?? 0;
  }
  set recordedSamples(samples: number) {
    this.held().samples = samples;
  }
  get meetingId(): string | null {
    return this.take?.id ?? null;
  }
  set meetingId(id: string) {
    this.held().id = id;
  }
  get ownerId(): string | number | null {
    return this.take?.ownerId ?? null;
  }
  set ownerId(ownerId: string | number | null) {
    this.held().ownerId = ownerId;
  }
  get language(): string | null {
    return this.take?.language ?? null;
  }
  get pendingDurationSeconds(): number {
    return this.take?.durationSeconds ?? 0;
  }
  set pendingDurationSeconds(seconds: number) {
    this.held().durationSeconds = seconds;
  }
  get cachedWav(): Blob | null {
    const audio = this.take?.audio;
    return audio && 'wav' in audio ? audio.wav : null;
  }
  get untranscribed(): SampleRange[] {
    return this.take?.untranscribed ?? [];
  }
  get journal(): TakeJournal | null {
    return this.take?.journal ?? null;
  }
  get socket(): WebSocket | null {
    return this.take?.live?.socket ?? null;
  }
  get offlineMode(): boolean {
    return this.take?.passes != null;
  }
  get unsentRanges(): SampleRange[] {
    return this.take?.unsent ?? [];
  }
  set unsentRanges(ranges: SampleRange[]) {
    this.held().unsent = ranges;
  }
}
