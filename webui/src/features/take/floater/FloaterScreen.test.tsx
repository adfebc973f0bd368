import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { resetRecordingEventBridgeForTests, startRecordingEventBridge } from '../../../app/recordingEventBridge';
import { useRecordingStore } from '../recording/stores/useRecordingStore';
import { FloaterScreen, formatFloaterTime } from './FloaterScreen';

let native: FakeNative;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  useRecordingStore.setState({ status: 'idle', durationSeconds: 0 });
  resetRecordingEventBridgeForTests();
  native = installFakeNative({ label: 'floater', windows: { main: { visible: false }, floater: { visible: true } } });
});
afterEach(() => {
  resetRecordingEventBridgeForTests();
  native.uninstall();
  vi.useRealTimers();
});

const flush = () => act(async () => {});
const commands = () => native.emitted.filter((e) => e.event === 'recording://command').map((e) => e.payload);
const size = () => native.windows.get('floater')!.size;
const announce = async (status: string, durationSeconds: number) => {
  await act(async () => native.deliver('recording://state', { status, durationSeconds }));
};

it.each([
  [59, '0:59'],
  [65, '1:05'],
  [3605, '60:05'],
  [3725, '62:05'],
])('formatFloaterTime(%d) is %s', (seconds, text) => {
  expect(formatFloaterTime(seconds)).toBe(text);
});

describe('FloaterScreen', () => {
  it('mirrors the announced state and sizes its window by the active flag', async () => {
    startRecordingEventBridge();
    render(<FloaterScreen />);
    await flush();
    expect(size()).toEqual({ width: 190, height: 48 });
    expect(screen.getByRole('button', { name: 'Start Recording' })).toBeInTheDocument();

    await announce('connecting', 0);
    expect(size()).toEqual({ width: 240, height: 80 });
    expect(screen.getByText('Connecting…')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Stop' })).not.toBeInTheDocument();

    await announce('recording', 65);
    expect(screen.getByText('1:05')).toBeInTheDocument();
    expect(screen.getByTestId('floater-dot')).toHaveClass('animate-beat', 'bg-red-500');
    expect(screen.getByRole('button', { name: 'Pause' })).toBeInTheDocument();

    await announce('paused', 65);
    expect(screen.getByTestId('floater-dot')).not.toHaveClass('animate-beat');
    expect(screen.getByRole('button', { name: 'Resume' })).toBeInTheDocument();

    await announce('stopping', 66);
    expect(screen.getByText('Finishing up…')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Discard' })).not.toBeInTheDocument();
    const resizes = native.callsOf('window.set_size');
    expect(resizes).toHaveLength(2);

    await announce('reviewing', 66);
    expect(size()).toEqual({ width: 190, height: 48 });
    expect(screen.getByRole('button', { name: 'Start Recording' })).toBeInTheDocument();
    expect(native.callsOf('window.set_size')).toHaveLength(3);
  });

  it('sends one command per control, and quit in every status', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<FloaterScreen />);
    await user.click(screen.getByRole('button', { name: 'Start Recording' }));
    await user.click(screen.getByRole('button', { name: 'Quit Zorpavello' }));
    act(() => useRecordingStore.setState({ status: 'recording' }));
    await user.click(screen.getByRole('button', { name: 'Pause' }));
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    act(() => useRecordingStore.setState({ status: 'paused' }));
    await user.click(screen.getByRole('button', { name: 'Resume' }));
    act(() => useRecordingStore.setState({ status: 'stopping' }));
    await user.click(screen.getByRole('button', { name: 'Quit Zorpavello' }));
    expect(commands()).toEqual([
      { action: 'start' },
      { action: 'quit' },
      { action: 'pause' },
      { action: 'stop' },
      { action: 'resume' },
      { action: 'quit' },
    ]);
  });

  it('discards only on a second press within 3 s', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    useRecordingStore.setState({ status: 'recording' });
    render(<FloaterScreen />);
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    expect(screen.getByRole('button', { name: 'Confirm?' })).toHaveAttribute('title', 'Click again to confirm');
    act(() => vi.advanceTimersByTime(3_000));
    expect(screen.getByRole('button', { name: 'Discard' })).toBeInTheDocument();
    expect(commands()).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'Discard' }));
    act(() => vi.advanceTimersByTime(2_900));
    await user.click(screen.getByRole('button', { name: 'Confirm?' }));
    act(() => vi.advanceTimersByTime(5_000));
    expect(commands()).toEqual([{ action: 'discard' }]);
    expect(screen.getByRole('button', { name: 'Discard' })).toBeInTheDocument();
  });

  it('Maximize brings back the main window and hides the bar; only the drag region moves the window', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    useRecordingStore.setState({ status: 'recording', durationSeconds: 3 });
    render(<FloaterScreen />);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Stop' }));
    fireEvent.mouseDown(screen.getByText('0:03'), { button: 2 });
    expect(native.callsOf('window.start_dragging')).toHaveLength(0);
    fireEvent.mouseDown(screen.getByText('0:03'));
    fireEvent.mouseDown(screen.getByRole('presentation', { hidden: true }));
    expect(native.callsOf('window.start_dragging')).toHaveLength(2);

    await user.click(screen.getByRole('button', { name: 'Maximize' }));
    await flush();
    expect(native.windows.get('main')).toMatchObject({ visible: true, focused: true });
    expect(native.windows.get('floater')!.visible).toBe(false);
  });
});
