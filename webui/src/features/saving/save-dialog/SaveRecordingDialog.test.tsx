import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { resetAuthStoreForTests, useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import type { SessionAttachment } from '../../take/recording/stores/useRecordingStore';
import { useStoragePreferenceStore } from '../saving/stores/useStoragePreferenceStore';
import { API, startServiceServer } from '../../../test/serviceServer';
import { SaveRecordingDialog, type SaveRecordingDialogProps } from './components/SaveRecordingDialog';
import { formatPlayerTime, OPENING_WAIT_MS } from './components/PreviewPlayer';

const drives = (onedrive: boolean, google: boolean) => [
  http.get(`${API}/auth/onedrive/status`, () => HttpResponse.json({ data: { connected: onedrive } })),
  http.get(`${API}/auth/google/status`, () => HttpResponse.json({ data: { connected: google } })),
];

// Every dialog asks for the drives as it opens, also one that a test closes at once.
const { server, sent } = startServiceServer(...drives(false, false));
let native: FakeNative;

beforeEach(() => {
  resetAuthStoreForTests();
  useAuthStore.setState({ token: 'tok', user: { id: 1 }, hydrated: true });
  useStoragePreferenceStore.setState({ preference: 'local' });
  native = installFakeNative({ label: 'main', commands: { 'opener.open_url': () => null } });
});
afterEach(() => native.uninstall());

function renderDialog(props: Partial<SaveRecordingDialogProps> = {}) {
  const onSave = vi.fn();
  const onDiscard = vi.fn();
  const view = render(<SaveRecordingDialog defaultName="Meeting - Jan 1" saving={false} onSave={onSave} onDiscard={onDiscard} {...props} />);
  // No timer turn between keys: a turn per key made the typing tests cost several times their work.
  return { ...view, onSave, onDiscard, user: userEvent.setup({ delay: null }) };
}

const nameField = () => screen.getByRole('textbox', { name: 'Recording Name' });
const chip = (name: string) => screen.getByRole('button', { name, pressed: undefined });
const chipNames = () =>
  within(screen.getByRole('heading', { name: 'Tags (optional)' }).parentElement!)
    .getAllByRole('button', { pressed: undefined })
    .filter((button) => button.hasAttribute('aria-pressed'))
    .map((button) => `${button.getAttribute('aria-pressed') === 'true' ? '✓' : '+'}${button.textContent!.slice(2)}`);

it.each([
  [Number.NaN, '0:00'],
  [Infinity, '0:00'],
  [75.9, '1:15'],
  [600, '10:00'],
])('formatPlayerTime(%d) is %s', (seconds, text) => expect(formatPlayerTime(seconds)).toBe(text));

describe('SaveRecordingDialog', () => {
  it('requires a name, trims it, and hands over the tags in the order chosen', async () => {
    const { user, onSave } = renderDialog();
    expect(nameField()).toHaveFocus();
    expect(nameField()).toHaveValue('Meeting - Jan 1');

    await user.clear(nameField());
    await user.type(nameField(), '   ');
    await user.click(screen.getByRole('button', { name: 'Save Recording' }));
    // Read out, tied to the field, and the focus back on it from Save.
    expect(screen.getByRole('alert')).toHaveTextContent('Recording Name is required');
    expect(nameField()).toHaveAttribute('aria-invalid', 'true');
    expect(nameField()).toHaveAccessibleDescription('Recording Name is required');
    expect(nameField()).toHaveFocus();
    expect(onSave).not.toHaveBeenCalled();

    await user.type(nameField(), 'Weekly sync  ');
    expect(screen.queryByText('Recording Name is required')).not.toBeInTheDocument();

    await user.click(chip('Team'));
    await user.click(chip('Client'));
    await user.click(chip('Weekly'));
    await user.click(chip('Weekly'));
    await user.click(screen.getByRole('button', { name: 'Save Recording' }));
    expect(onSave).toHaveBeenCalledWith('Weekly sync', ['Team', 'Client'], 'local');

    await user.clear(nameField());
    await user.type(nameField(), 'x'.repeat(60));
    expect(nameField()).toHaveValue('x'.repeat(50));
  });

  it('adds custom tags, refusing only tags already chosen', async () => {
    const { user, onSave } = renderDialog();
    const input = screen.getByRole('textbox', { name: 'Custom tag' });

    await user.type(input, ' client {Enter}');
    expect(chipNames()).toEqual(['+Team', '+Planning', '✓Client', '+Weekly', '+1:1', '+Project', '+Review']);
    expect(input).toHaveValue('');

    await user.type(input, 'CLIENT');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alertdialog', { name: 'Duplicate Tag' })).toHaveTextContent('The tag "CLIENT" has already been added.');
    expect(input).toHaveValue('');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();

    await user.type(input, 'Budget{Enter}');
    expect(chipNames().slice(7)).toEqual(['✓Budget']);
    await user.click(screen.getByRole('button', { name: 'Save Recording' }));
    expect(onSave).toHaveBeenLastCalledWith('Meeting - Jan 1', ['client', 'Budget'], 'local');

    await user.click(chip('Budget'));
    expect(chipNames()).toHaveLength(7);
  });

  it('asks for a drive that is not connected, connects it and takes it once the window is back', async () => {
    server.use(http.get(`${API}/auth/onedrive/authorize`, () => HttpResponse.json({ data: { authorization_url: 'https://login.test/auth?x=1' } })));
    const { user, onSave } = renderDialog();
    await act(async () => {});
    const oneDrive = screen.getByRole('button', { name: 'OneDrive' });
    await user.click(oneDrive);
    const prompt = screen.getByRole('alertdialog', { name: 'Storage Not Connected' });
    expect(prompt).toHaveTextContent('OneDrive is not connected. Direct connection to your cloud storage will allow you to save recordings there securely.');
    expect(screen.getByRole('button', { name: 'Local' })).toHaveAttribute('aria-pressed', 'true');

    await user.click(within(prompt).getByRole('button', { name: 'Connect Now' }));
    await waitFor(() => expect(native.callsOf('opener.open_url').map((call) => call.args)).toEqual([{ url: 'https://login.test/auth?x=1' }]));
    expect(screen.getByRole('button', { name: 'Connecting…' })).toHaveAttribute('aria-disabled', 'true');

    // A return before the user finished in the browser changes nothing.
    await act(async () => native.deliver('window://focus-changed', { label: 'main', focused: true }));
    expect(screen.getByRole('button', { name: 'Connecting…' })).toHaveAttribute('aria-disabled', 'true');

    server.use(...drives(true, false));
    await act(async () => native.deliver('window://focus-changed', { label: 'main', focused: true }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'OneDrive' })).toHaveAttribute('aria-pressed', 'true'));
    await user.click(screen.getByRole('button', { name: 'Save Recording' }));
    expect(onSave).toHaveBeenCalledWith('Meeting - Jan 1', [], 'onedrive');

    const checks = sent.filter((request) => request.url.pathname.endsWith('/status')).length;
    await act(async () => native.deliver('window://focus-changed', { label: 'main', focused: true }));
    expect(sent.filter((request) => request.url.pathname.endsWith('/status'))).toHaveLength(checks);
  });

  it('reports a connect that cannot start, and opens no address the service did not make a web address', async () => {
    server.use(http.get(`${API}/auth/google/authorize`, () => HttpResponse.json({ data: { authorization_url: 'file:///etc/passwd' } })));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { user } = renderDialog();
    screen.getByRole('button', { name: 'Drive' }).focus();
    await user.keyboard('{Enter}');
    await user.keyboard('{Tab}{Enter}');
    expect(await screen.findByRole('alertdialog', { name: 'Connection Failed' })).toHaveTextContent(
      'Could not initiate connection to Google Drive. Please try again later.',
    );
    expect(native.callsOf('opener.open_url')).toHaveLength(0);
    // Its OK gives the keyboard back to the option the connect started from.
    await user.keyboard('{Enter}');
    expect(screen.getByRole('button', { name: 'Drive' })).toHaveFocus();
    expect(screen.getByRole('button', { name: 'Drive' })).not.toHaveAttribute('aria-disabled', 'true');
    expect(console.error).toHaveBeenCalledWith('[save] failed to start drive connect:', expect.anything());
  });

  it('keeps every drive unconnected when a status check fails', async () => {
    server.use(http.get(`${API}/auth/google/status`, () => HttpResponse.json({ message: 'down' }, { status: 500 })), drives(true, true)[0]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { user } = renderDialog();
    await act(async () => {});
    expect(warn).toHaveBeenCalledWith('[save] storage connection check failed:', expect.objectContaining({ status: 500 }));
    await user.click(screen.getByRole('button', { name: 'OneDrive' }));
    expect(screen.getByRole('alertdialog', { name: 'Storage Not Connected' })).toBeInTheDocument();
  });
});

describe('SaveRecordingDialog for an organisation account', () => {
  beforeEach(() => {
    useAuthStore.setState({ user: { id: 1, effective_plan: 'Enterprise' } });
    useStoragePreferenceStore.setState({ preference: 'drive' });
  });

  it.each([
    [{ must_use_cloud: true, mobile_provider: 'onedrive', storage_label: '', managed_storage: false }, 'onedrive', /uploaded directly to your organization's storage \(OneDrive\) when you save\./],
    [{ must_use_cloud: false, mobile_provider: null, storage_label: '', managed_storage: false }, 'drive', /has not connected cloud storage yet/],
  ])('follows the policy %#', async (policy, destination, note) => {
    server.use(http.get(`${API}/enterprise/recording/policy`, () => HttpResponse.json({ data: policy })));
    const { user, onSave } = renderDialog();
    expect(await screen.findByText(note)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Local' })).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Save Recording' }));
    expect(onSave).toHaveBeenCalledWith('Meeting - Jan 1', [], destination);
    expect(sent.map((request) => request.url.pathname)).toEqual(['/api/enterprise/recording/policy']);
  });
});

describe('SaveRecordingDialog parts', () => {
  it('shows the take\'s length without opening its audio, which opens at the first Play', async () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    const { user, unmount } = renderDialog({ previewUrl: 'blob:preview', previewSeconds: 125.4 });
    const audio = screen.getByTestId('preview-audio') as HTMLAudioElement;
    expect(audio.hasAttribute('src')).toBe(false);
    expect(audio.preload).toBe('none');
    expect(screen.getByText('2:05')).toBeInTheDocument();
    // A skip before Play moves the position only; the audio starts there once it has opened.
    await user.click(screen.getByRole('button', { name: '+10s' }));
    expect(screen.getByText('0:10')).toBeInTheDocument();
    expect(audio.hasAttribute('src')).toBe(false);

    await user.click(screen.getByRole('button', { name: 'Play' }));
    expect(audio.getAttribute('src')).toBe('blob:preview');
    expect(play).toHaveBeenCalledOnce();
    Object.defineProperty(audio, 'duration', { value: 125.5, configurable: true });
    fireEvent.loadedMetadata(audio);
    expect(audio.currentTime).toBe(10);
    fireEvent.play(audio);
    expect(screen.getByRole('button', { name: 'Pause' })).toBeInTheDocument();

    audio.currentTime = 4;
    fireEvent.timeUpdate(audio);
    await user.click(screen.getByRole('button', { name: '-10s' }));
    expect(audio.currentTime).toBe(0);
    audio.currentTime = 120;
    fireEvent.timeUpdate(audio);
    await user.click(screen.getByRole('button', { name: '+10s' }));
    expect(audio.currentTime).toBe(125.5);
    expect(screen.getByRole('slider', { name: 'Playback position' })).toHaveValue('125.5');
    fireEvent.ended(audio);
    expect(screen.getByRole('button', { name: 'Play' })).toBeInTheDocument();

    unmount();
    expect(audio.hasAttribute('src')).toBe(false);
    expect(load).toHaveBeenCalled();
  });

  it('opens nothing and lets go of nothing when it closes without a Play', () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    const { unmount } = renderDialog({ previewUrl: 'blob:preview', previewSeconds: 3 });
    const audio = screen.getByTestId('preview-audio') as HTMLAudioElement;
    unmount();
    expect(audio.hasAttribute('src')).toBe(false);
    expect(load).not.toHaveBeenCalled();
  });

  // Opened by Play, as a user does, then closed at once.
  const openedPreview = async () => {
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    const view = renderDialog({ previewUrl: 'blob:preview', previewSeconds: 3 });
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    return { ...view, audio: screen.getByTestId('preview-audio') as HTMLAudioElement };
  };

  it('lets go of a preview that is still opening only once it has opened or failed', async () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    for (const settle of ['loadedmetadata', 'error']) {
      load.mockClear();
      const { unmount, audio } = await openedPreview();
      unmount();
      expect(audio.getAttribute('src')).toBe('blob:preview');
      expect(load).not.toHaveBeenCalled();
      audio.dispatchEvent(new Event(settle));
      expect(audio.hasAttribute('src')).toBe(false);
      expect(load).toHaveBeenCalledTimes(1);
      audio.dispatchEvent(new Event(settle));
      expect(load).toHaveBeenCalledTimes(1);
    }
  });

  it('lets go of a preview that never finishes opening after a few seconds', async () => {
    vi.useFakeTimers();
    try {
      const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
      const { unmount, audio } = await openedPreview();
      unmount();
      vi.advanceTimersByTime(OPENING_WAIT_MS - 1);
      expect(load).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(audio.hasAttribute('src')).toBe(false);
      expect(load).toHaveBeenCalledTimes(1);
      audio.dispatchEvent(new Event('loadedmetadata'));
      expect(load).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows photos with their remove controls only when attaching is on', async () => {
    const photo: SessionAttachment = {
      id: 'p1',
      fileName: 'board.png',
      contentType: 'image/png',
      bytes: new Uint8Array([1]),
      timestampSec: 5,
      previewUrl: 'blob:photo',
    };
    const onAddAttachment = vi.fn();
    const onRemoveAttachment = vi.fn();
    const { user, rerender } = renderDialog({ canAttachFiles: true, attachments: [photo], onAddAttachment, onRemoveAttachment });
    expect(screen.getByRole('img', { name: 'board.png' })).toHaveAttribute('src', 'blob:photo');
    await user.click(screen.getByRole('button', { name: 'Add attachment' }));
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    expect(onAddAttachment).toHaveBeenCalledOnce();
    expect(onRemoveAttachment).toHaveBeenCalledWith('p1');

    rerender(<SaveRecordingDialog defaultName="x" saving={false} onSave={() => {}} onDiscard={() => {}} />);
    expect(screen.queryByText('Attachments')).not.toBeInTheDocument();
    expect(screen.queryByText('Preview Recording')).not.toBeInTheDocument();
  });

  it('discards only after the confirmation, and locks the footer while saving', async () => {
    const { user, onDiscard, rerender, onSave } = renderDialog();
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    const confirm = screen.getByRole('dialog', { name: 'Discard recording?' });
    await user.click(within(confirm).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog', { name: 'Discard recording?' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Discard' })).toHaveFocus();

    await user.click(screen.getByRole('button', { name: 'Discard' }));
    await user.click(within(screen.getByRole('dialog', { name: 'Discard recording?' })).getByRole('button', { name: 'Discard' }));
    expect(onDiscard).toHaveBeenCalledOnce();

    rerender(<SaveRecordingDialog defaultName="other" saving error="Could not save." onSave={onSave} onDiscard={onDiscard} />);
    expect(nameField()).toHaveValue('Meeting - Jan 1');
    expect(screen.getByRole('status')).toHaveTextContent('Saving recording...');
    expect(screen.getByRole('alert')).toHaveTextContent('Could not save.');
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Discard' })).toBeDisabled();
  });
});
