import { MicrophoneCapture } from './MicrophoneCapture';

const quantum = (value = 0.25, length = 128) => new Float32Array(length).fill(value);

function feed() {
  const capture = new MicrophoneCapture();
  const chunks: Int16Array[] = [];
  const levels: number[] = [];
  const push = (block: Float32Array) => capture.receive(block, (c) => chunks.push(c), (l) => levels.push(l));
  return { capture, chunks, levels, push };
}

describe('MicrophoneCapture chunking', () => {
  it('cuts exactly 1,600 samples and keeps the rest for the next blocks', () => {
    const { capture, chunks, levels, push } = feed();
    for (let i = 0; i < 12; i++) push(quantum());
    expect(chunks).toHaveLength(0);
    push(quantum());
    expect(chunks).toHaveLength(1);
    expect(chunks[0]).toHaveLength(1600);
    expect(capture.pendingLength).toBe(64);
    expect(levels).toHaveLength(13);
  });

  it('gives two chunks from one long block', () => {
    const { capture, chunks, push } = feed();
    push(quantum(0.1, 3300));
    expect(chunks).toHaveLength(2);
    expect(capture.pendingLength).toBe(100);
  });

  it('drops blocks while muted but keeps the held samples, so the boundary does not restart', () => {
    const { capture, chunks, levels, push } = feed();
    push(quantum(0.5, 1000));
    capture.setMuted(true);
    push(quantum(0.9, 1000));
    expect(levels.at(-1)).toBe(0);
    expect(chunks).toHaveLength(0);
    capture.setMuted(false);
    push(quantum(-0.5, 600));
    expect(chunks).toHaveLength(1);
    expect(chunks[0][999]).toBe(16383);
    expect(chunks[0][1000]).toBe(-16384);
    expect(capture.pendingLength).toBe(0);
  });

  it('stop discards a partial chunk and unmutes', () => {
    const { capture, push } = feed();
    push(quantum());
    capture.setMuted(true);
    capture.stop();
    expect(capture.pendingLength).toBe(0);
    expect(capture.pending).toEqual([]);
    expect(capture.muted).toBe(false);
  });
});

describe('MicrophoneCapture.requestAccess', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('refuses without a prompt when the permission is denied', async () => {
    const getUserMedia = vi.fn();
    vi.stubGlobal('navigator', {
      permissions: { query: async () => ({ state: 'denied' }) },
      mediaDevices: { getUserMedia },
    });
    const error = await new MicrophoneCapture().requestAccess().catch((e: unknown) => e);
    expect(error).toMatchObject({ name: 'NotAllowedError', message: 'Microphone permission is denied' });
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it('asks for audio only, and passes a refusal through unchanged', async () => {
    const refusal = new DOMException('none', 'OverconstrainedError');
    const getUserMedia = vi.fn(async () => {
      throw refusal;
    });
    vi.stubGlobal('navigator', {
      permissions: { query: async () => Promise.reject(new TypeError('unsupported')) },
      mediaDevices: { getUserMedia },
    });
    await expect(new MicrophoneCapture().requestAccess()).rejects.toBe(refusal);
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true });
  });
});

describe('MicrophoneCapture stop', () => {
  function capturing() {
    const capture = new MicrophoneCapture();
    const track = { stop: vi.fn() };
    const node = { disconnect: vi.fn(), port: { onmessage: (() => {}) as unknown } };
    capture.stream = { getTracks: () => [track] } as unknown as MediaStream;
    capture.workletNode = node as unknown as AudioWorkletNode;
    return { capture, track, node };
  }

  it('ends the capture at once and lets the device go only once the given work is under way, even if it fails', async () => {
    for (const outcome of ['resolves', 'rejects'] as const) {
      const { capture, track, node } = capturing();
      let settle!: () => void;
      const underWay = new Promise<void>((resolve, reject) => (settle = outcome === 'resolves' ? resolve : () => reject(new Error('no WAV'))));
      capture.stop(underWay);
      expect(node.disconnect).toHaveBeenCalledOnce();
      expect(node.port.onmessage).toBeNull();
      expect(capture.stream).toBeNull();
      await Promise.resolve();
      expect(track.stop).not.toHaveBeenCalled();
      settle();
      await vi.waitFor(() => expect(track.stop).toHaveBeenCalledOnce());
    }
  });

  it('lets the device go at once when nothing is given, with any an earlier stop still holds', () => {
    const { capture, track } = capturing();
    capture.stop(new Promise(() => {}));
    expect(track.stop).not.toHaveBeenCalled();
    capture.stop();
    expect(track.stop).toHaveBeenCalledOnce();
  });
});
