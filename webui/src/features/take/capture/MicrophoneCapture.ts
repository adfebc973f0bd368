import { CHUNK_SAMPLES, SAMPLE_RATE, frameLevel, toInt16 } from './pcm';

export const WORKLET_MODULE_URL = '/pcm-worklet-processor.js';
export const WORKLET_NAME = 'pcm-worklet-processor';

export type ChunkCallback = (chunk: Int16Array) => void;
export type LevelCallback = (level: number) => void;

// Pages are served under a relative base, so the worklet is resolved against the document.
function workletUrl(): string {
  if (typeof document === 'undefined') return WORKLET_MODULE_URL;
  return new URL(WORKLET_MODULE_URL.slice(1), document.baseURI).href;
}

/** The microphone as 1,600-sample 16-bit chunks at 16 kHz, plus a level per render quantum. */
export class MicrophoneCapture {
  stream: MediaStream | null = null;
  audioContext: AudioContext | null = null;
  workletNode: AudioWorkletNode | null = null;
  pending: Float32Array[] = [];
  pendingLength = 0;
  muted = false;
  // Devices a stop has not let go of yet.
  private held: MediaStreamTrack[] = [];

  async requestAccess(): Promise<void> {
    let state: PermissionState | undefined;
    try {
      const status = await navigator.permissions.query({ name: 'microphone' as PermissionName });
      state = status.state;
    } catch {
      // An unsupported permission name is no answer; getUserMedia decides.
    }
    if (state === 'denied') throw new DOMException('Microphone permission is denied', 'NotAllowedError');
    this.stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  }

  async start(onChunk: ChunkCallback, onLevel?: LevelCallback): Promise<void> {
    if (!this.stream) await this.requestAccess();
    const context = new AudioContext({ sampleRate: SAMPLE_RATE });
    this.audioContext = context;
    await context.audioWorklet.addModule(workletUrl());
    const source = context.createMediaStreamSource(this.stream!);
    const node = new AudioWorkletNode(context, WORKLET_NAME);
    this.workletNode = node;
    node.port.onmessage = (event: MessageEvent<Float32Array>) => this.receive(event.data, onChunk, onLevel);
    source.connect(node);
    // The web view creates contexts suspended until resumed; nothing would be rendered.
    if (context.state === 'suspended') await context.resume();
  }

  /** One block from the worklet; public so the chunking can be driven without an audio graph. */
  receive(block: Float32Array, onChunk: ChunkCallback, onLevel?: LevelCallback): void {
    if (this.muted) {
      onLevel?.(0);
      return;
    }
    onLevel?.(frameLevel(block));
    this.pending.push(block);
    this.pendingLength += block.length;
    while (this.pendingLength >= CHUNK_SAMPLES) {
      const all = new Float32Array(this.pendingLength);
      let at = 0;
      for (const part of this.pending) {
        all.set(part, at);
        at += part.length;
      }
      const rest = all.subarray(CHUNK_SAMPLES);
      this.pending = rest.length > 0 ? [rest] : [];
      this.pendingLength = rest.length;
      onChunk(toInt16(all.subarray(0, CHUNK_SAMPLES)));
    }
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
  }

  /**
   * The capture ends at once. The device itself is let go once `releaseAfter` settles: stopping
   * its tracks holds up the page for tens of milliseconds, which a Stop spends better while the
   * shell copies the take.
   */
  stop(releaseAfter?: Promise<unknown>): void {
    try {
      this.workletNode?.disconnect();
    } catch {
      // Already disconnected.
    }
    if (this.workletNode) this.workletNode.port.onmessage = null;
    this.audioContext?.close().catch(() => undefined);
    const tracks = this.stream?.getTracks() ?? [];
    this.held.push(...tracks);
    const release = (going: MediaStreamTrack[]) => {
      for (const track of going) track.stop();
      this.held = this.held.filter((track) => !going.includes(track));
    };
    // A plain stop (a discard, a quit) lets go of whatever an earlier stop still holds.
    if (releaseAfter) void releaseAfter.then(() => release(tracks), () => release(tracks));
    else release([...this.held]);
    this.workletNode = null;
    this.audioContext = null;
    this.stream = null;
    this.pending = [];
    this.pendingLength = 0;
    this.muted = false;
  }
}
