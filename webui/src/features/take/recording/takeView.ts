// The held take's figures, as the controller shows them to whoever watches it (its tests among
// them): each a read-only view of the take, null or empty between takes.
import type { SampleRange } from '../transcription/pieces';
import type { Take } from './take';

export abstract class TakeView {
  /** The take under way or in review; null between takes. */
  take: Take | null = null;

  /** Everything the take held goes with it. */
  protected endTake(): void {
    this.take?.end();
    this.take = null;
  }

  get meetingId(): string | null {
    return this.take?.id ?? null;
  }
  get recordedChunks(): readonly Int16Array[] {
    return this.take?.chunks ?? [];
  }
  get recordedSamples(): number {
    return this.take?.samples ?? 0;
  }
  get pendingDurationSeconds(): number {
    return this.take?.durationSeconds ?? 0;
  }
  get cachedWav(): Blob | null {
    const audio = this.take?.audio;
    return audio && 'wav' in audio && audio.wav instanceof Blob ? audio.wav : null;
  }
  get socket(): WebSocket | null {
    return this.take?.live?.socket ?? null;
  }
  get offlineMode(): boolean {
    return this.take?.passes != null;
  }
  get unsentRanges(): readonly SampleRange[] {
    return this.take?.unsent ?? [];
  }
}
