import { installFakeNative, type FakeNative } from '../../shared/native/fake';
import { MENU_EVENT } from '../../shared/native/menu';
import { TRAY_EVENT } from '../../shared/native/tray';
import { saveForExit } from '../../features/saving/saving/sessionSaver';
import { useRecordingStore } from '../../features/take/recording/stores/useRecordingStore';
import { QUIT_SAVE_TIMEOUT_MS, quitApp } from './quitApp';
import { installCloseHandler, resetCloseHandlerForTests } from './closeHandler';
import { resetTrayForTests, setupTray } from './setupTray';

vi.mock('../../features/saving/saving/sessionSaver', () => ({ saveForExit: vi.fn() }));

let native: FakeNative;
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.mocked(saveForExit).mockReset().mockResolvedValue();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  // A take left open by the test before is ended first: the store keeps an open take on reset.
  useRecordingStore.setState({ status: 'idle' });
  useRecordingStore.getState().reset();
});
afterEach(() => {
  vi.useRealTimers();
  native.uninstall();
});

function neverSaves() {
  return vi.mocked(saveForExit).mockReturnValue(new Promise(() => {}));
}

describe('quitApp', () => {
  it('exits with 0 as soon as background saves finish when idle, leaving the windows alone', async () => {
    native = installFakeNative({ windows: { main: { visible: false }, floater: { visible: true } } });
    const save = vi.mocked(saveForExit).mockResolvedValue();
    void quitApp();
    await flush();
    expect(save).toHaveBeenCalledOnce();
    expect(native.exitCode).toBe(0);
    expect(native.windows.get('main')?.visible).toBe(false);
    expect(native.windows.get('floater')?.visible).toBe(true);
  });

  it('exits after 30 s at the latest when saving hangs', async () => {
    native = installFakeNative();
    neverSaves();
    void quitApp();
    await vi.advanceTimersByTimeAsync(QUIT_SAVE_TIMEOUT_MS - 1);
    expect(native.exitCode).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(native.exitCode).toBe(0);
  });

  it('during a session brings main forward and hides the floater before the save and its timer start', async () => {
    native = installFakeNative({ windows: { main: { visible: false }, floater: { visible: true } } });
    useRecordingStore.setState({ status: 'recording' });
    const order: string[] = [];
    vi.mocked(saveForExit).mockImplementation(() => {
      order.push(`save with main ${native.windows.get('main')?.visible} floater ${native.windows.get('floater')?.visible}`);
      return new Promise(() => {});
    });
    void quitApp();
    await flush();
    expect(order).toEqual(['save with main true floater false']);
    expect(native.windows.get('main')?.focused).toBe(true);
    await vi.advanceTimersByTimeAsync(QUIT_SAVE_TIMEOUT_MS);
    expect(native.exitCode).toBe(0);
  });

  it('goes on to exit when the floating window cannot be hidden', async () => {
    native = installFakeNative({ commands: { 'window.hide': () => { throw 'gone'; } } });
    useRecordingStore.setState({ status: 'paused' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(saveForExit).mockResolvedValue();
    void quitApp();
    await flush();
    expect(native.exitCode).toBe(0);
  });
});

describe('installCloseHandler', () => {
  it('turns a close request of the main window into the quit flow', async () => {
    resetCloseHandlerForTests();
    native = installFakeNative();
    vi.mocked(saveForExit).mockResolvedValue();
    await installCloseHandler();
    await installCloseHandler();
    native.deliver('window://close-requested', { label: 'main' });
    await flush();
    expect(native.exitCode).toBe(0);
    expect(native.windows.get('main')?.destroyed).toBe(false);
    expect(native.callsOf('window.destroy')).toHaveLength(0);
  });
});

describe('setupTray', () => {
  function trayNative(windows = { main: { visible: false }, floater: { visible: false } }) {
    const created: { id: string; text: string }[] = [];
    const fake = installFakeNative({
      windows,
      commands: {
        'menu.new': (args) => {
          const { kind, options } = args as { kind: string; options: { id: string; text: string } };
          if (kind === 'item') created.push({ id: options.id, text: options.text });
          return [created.length + 100, options.id ?? 'menu'];
        },
        'tray.new': () => [1, 'tray-1'],
      },
    });
    return { fake, created };
  }

  beforeEach(() => resetTrayForTests());

  it('builds Show, the floating-widget toggle and Quit, with the default icon and no left-click menu', async () => {
    const { fake, created } = trayNative();
    native = fake;
    await setupTray();
    await setupTray();
    expect(created).toEqual([
      { id: 'show', text: 'Show' },
      { id: 'toggle-floater', text: 'Show/hide floating widget' },
      { id: 'quit', text: 'Quit' },
    ]);
    const [tray] = native.callsOf('tray.new');
    expect(native.callsOf('tray.new')).toHaveLength(1);
    expect(tray.args).toMatchObject({ options: { show_menu_on_left_click: false, tooltip: null, title: null } });
    expect((tray.args as { options: { icon: unknown } }).options.icon).not.toBeNull();
  });

  it('shows main on Show and on a left click only, and toggles the floater', async () => {
    const { fake } = trayNative();
    native = fake;
    await setupTray();
    native.deliver(TRAY_EVENT, { id: 'tray-1', type: 'Click', button: 'Right' });
    await flush();
    expect(native.windows.get('main')?.visible).toBe(false);
    native.deliver(TRAY_EVENT, { id: 'tray-1', type: 'Click', button: 'Left' });
    await flush();
    expect(native.windows.get('main')).toMatchObject({ visible: true, focused: true });

    native.windows.get('main')!.visible = false;
    native.deliver(MENU_EVENT, { id: 'show' });
    await flush();
    expect(native.windows.get('main')?.visible).toBe(true);

    native.deliver(MENU_EVENT, { id: 'toggle-floater' });
    await flush();
    expect(native.windows.get('floater')).toMatchObject({ visible: true, focused: true });
    native.deliver(MENU_EVENT, { id: 'toggle-floater' });
    await flush();
    expect(native.windows.get('floater')?.visible).toBe(false);
    expect(native.windows.get('main')?.visible).toBe(true);
  });

  it('quits from the menu', async () => {
    const { fake } = trayNative();
    native = fake;
    vi.mocked(saveForExit).mockResolvedValue();
    await setupTray();
    native.deliver(MENU_EVENT, { id: 'quit' });
    await flush();
    expect(native.exitCode).toBe(0);
  });
});
