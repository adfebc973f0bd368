import { act, render, screen } from '@testing-library/react';
import { WINDOW_NOTICE_MS, WindowNotices, useWindowNoticeStore } from '../../../shared/kit/WindowNotices';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { noticesPassed, notify } from './notify';

let native: FakeNative | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  useWindowNoticeStore.setState({ notices: [] });
});
afterEach(() => {
  native?.uninstall();
  vi.useRealTimers();
});

describe('notify', () => {
  it('shows the same words in the window for a few seconds when the desktop cannot show them', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    native = installFakeNative({
      commands: {
        'notification.notify': () => {
          throw 'the notification could not be shown: The name org.freedesktop.Notifications was not provided';
        },
      },
    });
    render(<WindowNotices />);
    await act(() => notify('Recording saved', 'Weekly sync'));
    expect(screen.getByRole('status')).toHaveTextContent('Recording saved');
    expect(screen.getByRole('status')).toHaveTextContent('Weekly sync');
    expect(error).toHaveBeenCalledWith('[recording] notification failed:', expect.stringContaining('could not be shown'));

    await act(() => vi.advanceTimersByTimeAsync(WINDOW_NOTICE_MS - 100));
    expect(screen.getByRole('status')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
  });

  it('lets a newer notice about the same recording take the place of the last, and drops them when their moment passed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    native = installFakeNative({ commands: { 'notification.notify': () => { throw 'no notification service'; } } });
    render(<WindowNotices />);
    const shown = () => screen.queryAllByRole('status').map((notice) => notice.textContent);
    await act(() => notify('Recording started', 'Live transcription is active.', 'take-1'));
    await act(() => notify('Recording synced', 'Saved while offline.'));
    await act(() => notify('Recording stopped', 'Saving in the background…', 'take-1'));
    expect(shown()).toEqual(['Recording syncedSaved while offline.', 'Recording stoppedSaving in the background…']);
    await act(() => notify('Recording saved', 'Weekly sync', 'take-1'));
    expect(shown()).toEqual(['Recording syncedSaved while offline.', 'Recording savedWeekly sync']);
    act(() => noticesPassed('take-1'));
    expect(shown()).toEqual(['Recording syncedSaved while offline.']);
  });

  it('shows nothing in the window when the desktop showed the notification', async () => {
    native = installFakeNative({ commands: { 'notification.notify': () => null } });
    render(<WindowNotices />);
    await act(() => notify('Recording started', 'Live transcription is active.'));
    expect(native.callsOf('notification.notify')).toHaveLength(1);
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
  });
});
