import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import { apiClient } from '../../../shared/session/api/apiClient';
import { fetchStreamingKey } from '../transcription/api/fetchStreamingKey';
import {
  CONNECTION_LOST_NOTICE,
  LIVE_UNAVAILABLE_NOTICE,
  MULTI_LANGUAGE_NOTICE,
  OFFLINE_MODE_NOTICE,
} from '../transcription/liveTranscription';
import { registerBeforeSignOut, runBeforeSignOut } from '../../../shared/session/beforeSignOut';
import { MIC_BLOCKED_MESSAGE, NO_MICROPHONE_MESSAGE, RecordingController } from './recordingController';
import { useRecordingStore } from './stores/useRecordingStore';
import { useWindowNoticeStore } from '../../../shared/kit/WindowNotices';

vi.mock('../transcription/api/fetchStreamingKey', () => ({ fetchStreamingKey: vi.fn() }));
vi.mock('../transcription/api/registerStreamingSession', () => ({ registerStreamingSession: vi.fn(async () => null) }));
vi.mock('../../../shared/session/api/apiClient', () => ({ apiClient: { get: vi.fn(), post: vi.fn(async () => ({ data: null })) } }));

// --- a socket the test drives ---

type Behaviour = (socket: FakeSocket) => void;

class FakeSocket extends EventTarget {
  static instances: FakeSocket[] = [];
  static behaviours: Behaviour[] = [];
  readyState = 0;
  binaryType = 'blob';
  sent: unknown[] = [];
  onopen: ((e: Event) => void) | null = null;
  onclose: ((e: CloseEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {
    super();
    FakeSocket.instances.push(this);
    const behaviour = FakeSocket.behaviours.shift() ?? ((s) => s.accept());
    queueMicrotask(() => behaviour(this));
  }
  get language() {
    return new URL(this.url).searchParams.get('language');
  }
  send(data: unknown) {
    this.sent.push(data);
  }
  close() {
    if (this.readyState !== 3) this.drop(1000, '');
  }
  accept() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  drop(code: number, reason: string) {
    this.readyState = 3;
    const event = Object.assign(new Event('close'), { code, reason }) as CloseEvent;
    this.onclose?.(event);
    this.dispatchEvent(event);
  }
  result(fields: Record<string, unknown>, transcript: string) {
    const event = new MessageEvent('message', { data: JSON.stringify({ channel: { alternatives: [{ transcript }] }, ...fields }) });
    Object.defineProperty(event, 'target', { value: this });
    this.onmessage?.(event);
  }
  texts() {
    return this.sent.filter((m): m is string => typeof m === 'string');
  }
  audio() {
    return this.sent.filter((m): m is ArrayBuffer => m instanceof ArrayBuffer);
  }
}

const silentOnce: Behaviour = () => undefined;
const refuse: Behaviour = (s) => s.drop(1008, 'unsupported language');

// --- a microphone the test drives ---

class FakeMic {
  onChunk: ((chunk: Int16Array) => void) | null = null;
  muted = false;
  failAccess: unknown = null;
  failStart: unknown = null;
  stops = 0;
  async requestAccess() {
    if (this.failAccess) throw this.failAccess;
  }
  async start(onChunk: (chunk: Int16Array) => void) {
    if (this.failStart) throw this.failStart;
    this.onChunk = onChunk;
  }
  setMuted(muted: boolean) {
    this.muted = muted;
  }
  stop() {
    this.stops++;
    this.onChunk = null;
  }
  /** `seconds` of captured audio (10 chunks a second), unless muted. */
  speak(seconds: number, value = 100) {
    for (let i = 0; i < seconds * 10; i++) if (!this.muted) this.onChunk?.(new Int16Array(1600).fill(value));
  }
}

// --- the engine ---

interface EngineCall {
  seconds: number;
  headers: Record<string, string>;
}

let native: FakeNative;
let engineCalls: EngineCall[];
let warmupFails: boolean;
let notificationsFail: boolean;
let transcribeFails: (call: EngineCall) => boolean;

function installNative() {
  engineCalls = [];
  warmupFails = false;
  notificationsFail = false;
  transcribeFails = () => false;
  native = installFakeNative({
    commands: {
      offline_whisper_warmup: () => {
        if (warmupFails) throw 'The offline transcription model is missing';
        return null;
      },
      offline_whisper_transcribe: (body, headers) => {
        const call = { seconds: ((body as Uint8Array).length - 44) / 32_000, headers };
        engineCalls.push(call);
        if (transcribeFails(call)) throw 'offline transcription failed: boom';
        return { text: 'device', segments: [{ start: 0.5, end: 1.234, text: `device ${engineCalls.length}` }], duration_seconds: call.seconds };
      },
      'notification.notify': () => {
        if (notificationsFail) throw 'The name org.freedesktop.Notifications was not provided';
        return null;
      },
    },
  });
}

const state = () => useRecordingStore.getState();
let controller: RecordingController;
let mic: FakeMic;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.stubGlobal('WebSocket', FakeSocket);
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:preview');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  FakeSocket.instances = [];
  FakeSocket.behaviours = [];
  let keys = 0;
  vi.mocked(fetchStreamingKey).mockReset().mockImplementation(async () => `key-${++keys}`);
  vi.mocked(apiClient.post).mockClear();
  installNative();
  useLanguageStore.setState({ language: 'english' });
  useAuthStore.setState({ token: 'tok' });
  useRecordingStore.setState({ status: 'idle' });
  state().reset();
  controller = new RecordingController();
  mic = new FakeMic();
  controller.mic = mic as unknown as RecordingController['mic'];
});

afterEach(() => {
  native.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const notifications = () => native.callsOf('notification.notify').map((c) => (c.args as { options: unknown }).options);

// The fake service never closes on its own, so the stop waits out its 2.5 s.
async function stop() {
  const stopping = controller.stop();
  await vi.advanceTimersByTimeAsync(2_500);
  await stopping;
}

describe('a live recording', () => {
  it('streams 100 ms chunks, shows results, pauses with keep-alives only while paused, and stops into review', async () => {
    await controller.start();
    expect(state().status).toBe('recording');
    const [socket] = FakeSocket.instances;
    expect(socket.protocols).toEqual(['bearer', 'key-1']);
    expect(socket.language).toBe('en');
    expect(notifications()).toContainEqual({ title: 'Recording started', body: 'Live transcription is active.' });

    mic.speak(2);
    expect(socket.audio()).toHaveLength(20);
    expect(socket.audio()[0].byteLength).toBe(3200);
    socket.result({ is_final: false }, 'hel');
    expect(state().interimText).toBe('hel');
    socket.result({ is_final: true, start: 0.2, duration: 1 }, 'hello');
    expect(state()).toMatchObject({ interimText: '', finalText: 'hello', segments: [{ text: 'hello', start: 0.2, end: 1.2 }] });

    await vi.advanceTimersByTimeAsync(30_000);
    controller.pause();
    expect(state().status).toBe('paused');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(socket.texts().filter((t) => t.includes('KeepAlive'))).toHaveLength(3);
    await controller.resume();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(socket.texts().filter((t) => t.includes('KeepAlive'))).toHaveLength(3);
    expect(state().durationSeconds).toBe(60);

    const stopping = controller.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(socket.texts().at(-1)).toBe(JSON.stringify({ type: 'CloseStream' }));
    socket.result({ is_final: true, start: 1.5, duration: 0.5 }, 'last words');
    socket.drop(1000, '');
    await stopping;
    expect(state()).toMatchObject({ status: 'reviewing', finalText: 'hello last words', previewUrl: 'blob:preview', previewSeconds: 2, transcriptNotice: null });
    // The saved length is its audio's (2 s spoken), not the clock's.
    expect(controller.pendingDurationSeconds).toBe(2);
    expect(controller.cachedWav?.size).toBe(44 + 20 * 3200);
    // The WAV is the take from here on: the chunks are not held beside it.
    expect(controller.recordedChunks).toEqual([]);
    expect(engineCalls).toHaveLength(0);
    expect(native.windows.get('floater')?.visible).toBe(false);
  });

  it('gives up waiting for the close after 2.5 s and still reaches review', async () => {
    await controller.start();
    mic.speak(1);
    const stopping = controller.stop();
    await vi.advanceTimersByTimeAsync(2_499);
    expect(state().status).toBe('stopping');
    await vi.advanceTimersByTimeAsync(1);
    await stopping;
    expect(state().status).toBe('reviewing');
    expect(FakeSocket.instances[0].readyState).toBe(3);
  });

  it.each([
    ['set back', -3_600_000],
    ['set forward', 3_600_000],
  ])('keeps a take its own length when the wall clock is %s an hour during it', async (_case, shift) => {
    await controller.start();
    mic.speak(3);
    vi.setSystemTime(Date.now() + shift);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(state().durationSeconds).toBe(3);
    const stopping = controller.stop();
    await vi.advanceTimersByTimeAsync(2_500);
    await stopping;
    expect(controller.pendingDurationSeconds).toBe(3);
  });

  it('falls back to multi-language recognition and keeps to it on reconnect', async () => {
    useLanguageStore.setState({ language: 'french' });
    FakeSocket.behaviours = [refuse];
    await controller.start();
    expect(FakeSocket.instances.map((s) => s.language)).toEqual(['fr', 'multi']);
    expect(state().transcriptNotice).toBe(MULTI_LANGUAGE_NOTICE);

    controller.pause();
    FakeSocket.instances[1].drop(1006, '');
    expect(state().transcriptNotice).toBe(MULTI_LANGUAGE_NOTICE);
    await controller.resume();
    expect(FakeSocket.instances.map((s) => s.language)).toEqual(['fr', 'multi', 'multi']);
    expect(FakeSocket.instances[2].protocols).toEqual(['bearer', 'key-2']);
  });

  it('waits 10 s for each language before giving up on the live connection', async () => {
    useLanguageStore.setState({ language: 'french' });
    FakeSocket.behaviours = [silentOnce, silentOnce];
    const starting = controller.start();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(FakeSocket.instances).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.instances).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(10_000);
    await starting;
    expect(state().status).toBe('recording');
    expect(controller.offlineMode).toBe(true);
    expect(state().transcriptNotice).toBe(OFFLINE_MODE_NOTICE);
  });

  it('after a drop, marks one unsent stretch, fills it on the device at stop and merges by time', async () => {
    await controller.start();
    const [socket] = FakeSocket.instances;
    mic.speak(10);
    socket.result({ is_final: true, start: 0, duration: 10 }, 'before the drop');
    socket.drop(1006, '');
    expect(state().transcriptNotice).toBe(CONNECTION_LOST_NOTICE);
    mic.speak(5);
    expect(controller.unsentRanges).toEqual([{ start: 160_000, end: 240_000 }]);
    state().appendFinal('late live piece', { text: 'late live piece', start: 9.5 });
    await stop();
    expect(engineCalls).toEqual([{ seconds: 5, headers: { 'x-language': 'en', 'x-prompt': 'This is a work meeting transcript.' } }]);
    expect(state().segments.map((s) => [s.text, s.start, s.end])).toEqual([
      ['before the drop', 0, 10],
      ['late live piece', 9.5, undefined],
      ['device 1', 10.5, 11.23],
    ]);
  });

  it.each([
    ['a drop', (socket: FakeSocket) => socket.drop(1006, ''), 0],
    ['a service that does not finish at stop', () => undefined, 2_500],
  ])('%s marks the audio after the last final unsent, not only what came after it', async (_case, end, wait) => {
    await controller.start();
    const [socket] = FakeSocket.instances;
    mic.speak(6);
    socket.result({ is_final: true, start: 0, duration: 2.5 }, 'heard');
    socket.result({ is_final: false }, 'an interim does not count');
    mic.speak(4);
    end(socket);
    const stopping = controller.finishCapture();
    await vi.advanceTimersByTimeAsync(wait);
    await stopping;
    expect(engineCalls.map((call) => call.seconds)).toEqual([7.5]);
  });

  // Captured audio as it comes, in real time.
  const speakFor = async (seconds: number, value: number) => {
    for (let i = 0; i < seconds * 10; i++) {
      mic.speak(0.1, value);
      await vi.advanceTimersByTimeAsync(100);
    }
  };

  it('a service that takes 15 s of speech and answers nothing counts as lost; quiet audio does not', async () => {
    await controller.start();
    const [socket] = FakeSocket.instances;
    await speakFor(20, 50);
    socket.result({ is_final: true, start: 0, duration: 20 }, 'quiet room');
    await speakFor(14, 3_000);
    socket.result({ is_final: false }, 'still here');
    await speakFor(14.9, 3_000);
    expect(socket.readyState).toBe(1);
    await speakFor(1, 3_000);
    expect(socket.readyState).toBe(3);
    expect(state().transcriptNotice).toBe(CONNECTION_LOST_NOTICE);
    expect(controller.unsentRanges).toEqual([{ start: 320_000, end: 798_400 }]);
  });

  it.each([
    ['set back', -3_600_000],
    ['set forward', 3_600_000],
  ])('counts 15 s of unanswered speech as 15 s when the wall clock is %s an hour meanwhile', async (_case, shift) => {
    await controller.start();
    const [socket] = FakeSocket.instances;
    await speakFor(1, 3_000);
    vi.setSystemTime(Date.now() + shift);
    await speakFor(13.9, 3_000);
    expect(socket.readyState).toBe(1);
    await speakFor(0.2, 3_000);
    expect(socket.readyState).toBe(3);
    expect(state().transcriptNotice).toBe(CONNECTION_LOST_NOTICE);
  });

  it("counts a reconnected connection's result times from where it began", async () => {
    await controller.start();
    mic.speak(10);
    FakeSocket.instances[0].result({ is_final: true, start: 0, duration: 10 }, 'before the pause');
    controller.pause();
    FakeSocket.instances[0].drop(1006, '');
    await controller.resume();
    expect(state().transcriptNotice).toBeNull();
    const second = FakeSocket.instances[1];
    mic.speak(5);
    expect(second.audio()).toHaveLength(50);
    expect(controller.unsentRanges).toEqual([]);
    second.result({ is_final: true, start: 1, duration: 2 }, 'after resume');
    expect(state().segments.at(-1)).toEqual({ text: 'after resume', start: 11, end: 13 });
  });

  it('a drop while recording clears its notice once a resume reconnects; a failed reconnect keeps recording unsent', async () => {
    await controller.start();
    mic.speak(1);
    FakeSocket.instances[0].result({ is_final: true, start: 0, duration: 1 }, 'hello');
    FakeSocket.instances[0].drop(1006, '');
    expect(state().transcriptNotice).toBe(CONNECTION_LOST_NOTICE);
    controller.pause();
    vi.mocked(fetchStreamingKey).mockRejectedValueOnce(new Error('offline'));
    await controller.resume();
    expect(state()).toMatchObject({ status: 'recording', transcriptNotice: CONNECTION_LOST_NOTICE });
    mic.speak(1);
    expect(controller.unsentRanges).toEqual([{ start: 16_000, end: 32_000 }]);
    controller.pause();
    await controller.resume();
    expect(state().transcriptNotice).toBeNull();
  });
});

describe('without a live connection', () => {
  it('transcribes on the device every 15 s, skips short or paused stretches, and replaces the passes at stop', async () => {
    vi.mocked(fetchStreamingKey).mockRejectedValue(new Error('no network'));
    await controller.start();
    expect(controller.offlineMode).toBe(true);
    expect(state().transcriptNotice).toBe(OFFLINE_MODE_NOTICE);
    expect(notifications()).toContainEqual({ title: 'Recording started', body: 'Offline — transcribing on this device.' });

    mic.speak(1.9);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(engineCalls).toHaveLength(0);
    mic.speak(0.1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(engineCalls.map((c) => c.seconds)).toEqual([2]);
    expect(state().segments.map((s) => s.start)).toEqual([0.5]);

    mic.speak(3);
    controller.pause();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(engineCalls).toHaveLength(1);
    await controller.resume();
    expect(FakeSocket.instances).toHaveLength(0);
    mic.speak(3);
    expect(controller.unsentRanges).toEqual([{ start: 0, end: 128_000 }]);

    transcribeFails = (call) => call.seconds === 6;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(engineCalls.map((c) => c.seconds)).toEqual([2, 6]);
    transcribeFails = () => false;
    await stop();
    expect(engineCalls.map((c) => c.seconds)).toEqual([2, 6, 8]);
    expect(state().segments.map((s) => s.text)).toEqual(['device 3']);
    expect(state().processingMessage).toBeNull();
  });

  it('keeps the passes whose stop-time piece failed', async () => {
    vi.mocked(fetchStreamingKey).mockRejectedValue(new Error('no network'));
    await controller.start();
    mic.speak(3);
    await vi.advanceTimersByTimeAsync(15_000);
    transcribeFails = () => true;
    await stop();
    expect(state().segments.map((s) => s.text)).toEqual(['device 1']);
    expect(state().status).toBe('reviewing');
  });

  it('drops a pass still running at stop; the stop-time work covers its audio', async () => {
    vi.mocked(fetchStreamingKey).mockRejectedValue(new Error('no network'));
    await controller.start();
    mic.speak(3);
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const original = controller.transcribeRangeOffline.bind(controller);
    let first = true;
    vi.spyOn(controller, 'transcribeRangeOffline').mockImplementation(async (range) => {
      if (first) {
        first = false;
        await held;
      }
      return original(range);
    });
    await vi.advanceTimersByTimeAsync(15_000);
    const stopping = controller.stop();
    await vi.advanceTimersByTimeAsync(0);
    release();
    await stopping;
    expect(state().segments.map((s) => s.text)).toEqual(['device 2']);
  });

  it('without the engine, goes on with no live transcript and tries the connection again at resume', async () => {
    FakeSocket.behaviours = [refuse];
    warmupFails = true;
    await controller.start();
    expect(state()).toMatchObject({ status: 'recording', transcriptNotice: LIVE_UNAVAILABLE_NOTICE });
    expect(controller.offlineMode).toBe(false);
    mic.speak(2);
    controller.pause();
    await controller.resume();
    expect(FakeSocket.instances).toHaveLength(2);
    mic.speak(1);
    expect(FakeSocket.instances[1].audio()).toHaveLength(10);
    await stop();
    expect(engineCalls).toHaveLength(0);
    expect(state().status).toBe('reviewing');
  });

  it('at quit, transcribes only the tail after the last pass and appends it', async () => {
    vi.mocked(fetchStreamingKey).mockRejectedValue(new Error('no network'));
    await controller.start();
    mic.speak(3);
    await vi.advanceTimersByTimeAsync(15_000);
    mic.speak(1.5);
    await controller.saveForExit();
    expect(engineCalls.map((c) => c.seconds)).toEqual([3, 1.5]);
    expect(state().segments.map((s) => [s.text, s.start])).toEqual([['device 1', 0.5], ['device 2', 3.5]]);
  });
});

describe('a start that fails', () => {
  it.each([
    ['NotFoundError', NO_MICROPHONE_MESSAGE, false],
    ['DevicesNotFoundError', NO_MICROPHONE_MESSAGE, false],
    ['OverconstrainedError', NO_MICROPHONE_MESSAGE, false],
    ['NotAllowedError', MIC_BLOCKED_MESSAGE, true],
  ])('%s ends idle with the message', async (name, message, blocked) => {
    mic.failAccess = new DOMException('x', name);
    await controller.start();
    expect(state()).toMatchObject({ status: 'idle', error: message, micBlocked: blocked });
    expect(FakeSocket.instances).toHaveLength(0);
    expect(mic.stops).toBe(1);
    expect(controller.meetingId).toBeNull();
  });

  it('an audio graph that cannot start closes the connection already opened', async () => {
    mic.failStart = new Error('AudioWorklet is not available');
    await controller.start();
    expect(state()).toMatchObject({ status: 'idle', error: 'AudioWorklet is not available', micBlocked: false });
    expect(FakeSocket.instances[0].readyState).toBe(3);
    expect(controller.socket).toBeNull();
  });
});

describe('session guards', () => {
  it('a second stop or resume in flight returns at once', async () => {
    await controller.start();
    mic.speak(1);
    const first = controller.finishCapture();
    const second = controller.finishCapture();
    await second;
    expect(state().status).toBe('stopping');
    await vi.advanceTimersByTimeAsync(2_500);
    await first;
    expect(state().status).toBe('reviewing');

    const other = new RecordingController();
    other.mic = mic as unknown as RecordingController['mic'];
    other.resuming = true;
    await other.resume();
    expect(mic.muted).toBe(false);
  });

  it.each([
    ['the key request', () => vi.mocked(fetchStreamingKey).mockImplementationOnce(async () => {
      await runBeforeSignOut();
      throw Object.assign(new Error('Request failed with status code 401'), { response: { status: 401 } });
    })],
    ['the connection', () => FakeSocket.behaviours.push((socket) => void runBeforeSignOut().then(() => socket.accept()))],
  ])('a session that ends during %s at Start leaves nothing running', async (_case, arrange) => {
    const unregister = registerBeforeSignOut(() => controller.abandonStart());
    try {
      arrange();
      await controller.start();
      expect(state()).toMatchObject({ status: 'idle', error: null });
      expect(mic.stops).toBe(1);
      expect(FakeSocket.instances.every((socket) => socket.readyState === 3)).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
      expect(controller.meetingId).toBeNull();
    } finally {
      unregister();
    }
  });

  it('a start with nobody signed in leaves everything untouched', async () => {
    useAuthStore.setState({ token: null });
    await controller.start();
    expect(state().status).toBe('idle');
    expect(mic.onChunk).toBeNull();
    expect(fetchStreamingKey).not.toHaveBeenCalled();
  });

  it('a start while a take waits for review keeps the take and brings the main window forward', async () => {
    await controller.start();
    mic.speak(2);
    await stop();
    native.windows.get('main')!.visible = false;
    await controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().status).toBe('reviewing');
    expect(controller.recordedSamples).toBe(32_000);
    expect(native.windows.get('main')?.visible).toBe(true);
  });

  it('discard reports the reviewed duration, drops everything, and a new recording starts clean', async () => {
    await controller.start();
    mic.speak(5);
    await vi.advanceTimersByTimeAsync(5_000);
    await stop();
    await controller.discard();
    expect(apiClient.post).toHaveBeenCalledWith('/database/recording-time/discarded', { duration_seconds: 5 });
    expect(state()).toMatchObject({ status: 'idle', segments: [], previewUrl: null });
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview');
    // The dropped take is collected now, not whenever the page next allocates.
    expect(native.callsOf('webview.collect_garbage')).toHaveLength(1);

    await controller.start();
    mic.speak(1);
    expect(controller.recordedSamples).toBe(16_000);
    expect(FakeSocket.instances.at(-1)!.audio()).toHaveLength(10);
    await controller.discard();
    expect(apiClient.post).toHaveBeenCalledTimes(1);
  });

  it('where the desktop shows no notifications, "Recording started" leaves the window once the take is discarded or stopped', async () => {
    notificationsFail = true;
    useWindowNoticeStore.setState({ notices: [] });
    const shown = () => useWindowNoticeStore.getState().notices.map((notice) => notice.title);
    await controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toEqual(['Recording started']);
    await controller.discard();
    expect(shown()).toEqual([]);

    await controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toEqual(['Recording started']);
    mic.speak(1);
    await stop();
    expect(shown()).toEqual([]);
  });
});
