// With no live connection, the take is transcribed on this device as it goes: every 15 s, what
// was recorded since the last pass, one pass at a time. The stop-time pass replaces their text.
import type { TranscriptEntry } from '../../library/records/records';
import { OFFLINE_PASS_INTERVAL_MS, OFFLINE_PASS_MIN_SAMPLES, offlineWarmup } from '../transcription/offlineEngine';
import type { SampleRange } from '../transcription/pieces';

export { OFFLINE_PASS_INTERVAL_MS };

/** Whether the on-device engine can take the live passes. */
export async function engineReady(): Promise<boolean> {
  try {
    await offlineWarmup();
    return true;
  } catch (error) {
    console.error('[recording] offline transcription model unavailable:', error);
    return false;
  }
}

export class OfflineLivePasses {
  /** Where the next pass begins: the audio before it has text from a pass. */
  cursor = 0;
  /** The segments the passes gave, which the stop-time pass replaces. */
  readonly segments = new Set<TranscriptEntry>();
  private running: Promise<void> | null = null;
  private closed = false;

  constructor(
    private readonly transcribe: (range: SampleRange) => Promise<TranscriptEntry[]>,
    private readonly heard: (segment: TranscriptEntry) => void,
  ) {}

  /** One tick of the pass timer: a pass over what is new, unless one runs or too little is new. */
  tick(recordedSamples: number): void {
    if (this.closed || this.running) return;
    const range = { start: this.cursor, end: recordedSamples };
    if (range.end - range.start < OFFLINE_PASS_MIN_SAMPLES) return;
    const pass = this.run(range).finally(() => {
      if (this.running === pass) this.running = null;
    });
    this.running = pass;
  }

  /** No pass gives text from here on; waits for the one running, whose text is dropped. */
  async close(): Promise<void> {
    this.closed = true;
    await this.running?.catch(() => undefined);
  }

  /** Text the stop-time pass found for the audio after the cursor, kept as a pass's. */
  keep(segments: readonly TranscriptEntry[]): void {
    for (const segment of segments) {
      this.segments.add(segment);
      this.heard(segment);
    }
  }

  private async run(range: SampleRange): Promise<void> {
    try {
      const segments = await this.transcribe(range);
      if (this.closed) return;
      this.cursor = range.end;
      this.keep(segments);
    } catch (error) {
      console.warn('[recording] offline live pass failed (will retry next tick):', error);
    }
  }
}
