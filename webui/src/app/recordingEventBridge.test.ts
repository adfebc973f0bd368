import { installFakeNative, type FakeNative } from '../shared/native/fake';
import { quitApp } from './quit/quitApp';
import { recordingController } from '../features/take/recording/recordingController';
import { useRecordingStore } from '../features/take/recording/stores/useRecordingStore';
import { resetRecordingEventBridgeForTests, startRecordingEventBridge } from './recordingEventBridge';
import { minimizeMainToFloater, toggleFloater } from '../features/take/events/floaterWindows';
import { eventually } from '../test/waits';

vi.mock('./quit/quitApp', () => ({ quitApp: vi.fn(async () => undefined) }));

let native: FakeNative;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  resetRecordingEventBridgeForTests();
  useRecordingStore.setState({ status: 'idle', durationSeconds: 0, finalText: '' });
});
afterEach(() => {
  resetRecordingEventBridgeForTests();
  native.uninstall();
});

describe('the recording event bridge', () => {
  it('in the main window: announces each change of status or duration and carries out commands', async () => {
    native = installFakeNative({ label: 'main' });
    const pause = vi.spyOn(recordingController, 'pause').mockImplementation(() => undefined);
    const discard = vi.spyOn(recordingController, 'discard').mockResolvedValue();
    startRecordingEventBridge();
    startRecordingEventBridge();
    await flush();
    expect(native.callsOf('event.listen')).toHaveLength(1);

    useRecordingStore.setState({ status: 'recording' });
    useRecordingStore.getState().pushAudioLevel(0.5);
    useRecordingStore.getState().appendFinal('hello');
    useRecordingStore.getState().setDuration(3);
    useRecordingStore.getState().pushAudioLevel(0.2);
    useRecordingStore.getState().setStatus('paused');
    await flush();
    const states = native.emitted.filter((e) => e.event === 'recording://state').map((e) => e.payload);
    expect(states).toEqual([
      { status: 'recording', durationSeconds: 0 },
      { status: 'recording', durationSeconds: 3 },
      { status: 'paused', durationSeconds: 3 },
    ]);

    window.location.hash = '#/recording';
    native.deliver('recording://command', { action: 'record' });
    native.deliver('recording://command', { action: 'pause' });
    native.deliver('recording://command', { action: 'discard' });
    native.deliver('recording://command', { action: 'quit' });
    // The commands wait for the session's code, which loads with the first of them; a loaded
    // machine can take a while over that.
    await eventually(() => expect(quitApp).toHaveBeenCalledTimes(1));
    expect(pause).toHaveBeenCalledTimes(1);
    expect(discard).toHaveBeenCalledTimes(1);
    expect(window.location.hash).toBe('#/');
    expect(quitApp).toHaveBeenCalledTimes(1);
  });

  it('in another window: mirrors only status and duration, and sends nothing', async () => {
    native = installFakeNative({ label: 'floater' });
    startRecordingEventBridge();
    await flush();
    native.deliver('recording://state', { status: 'paused', durationSeconds: 42, finalText: 'not mirrored' });
    expect(useRecordingStore.getState()).toMatchObject({ status: 'paused', durationSeconds: 42, finalText: '' });
    await flush();
    expect(native.emitted).toEqual([]);
    expect(native.listening('recording://command')).toBe(false);
  });
});

describe('floater windows', () => {
  it('toggles the bar, and minimising without a bar leaves the main window open', async () => {
    native = installFakeNative({ label: 'main', windows: { main: { visible: true }, floater: { visible: false } } });
    await toggleFloater();
    expect(native.windows.get('floater')).toMatchObject({ visible: true, focused: true });
    await toggleFloater();
    expect(native.windows.get('floater')?.visible).toBe(false);
    await minimizeMainToFloater();
    expect(native.windows.get('main')?.visible).toBe(false);
    native.uninstall();

    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    native = installFakeNative({ label: 'main', windows: { main: { visible: true } } });
    await minimizeMainToFloater();
    expect(error).toHaveBeenCalledWith('[floater] minimizeMainToFloater: floater window not found — leaving main window open');
    expect(native.windows.get('main')?.visible).toBe(true);
  });
});
