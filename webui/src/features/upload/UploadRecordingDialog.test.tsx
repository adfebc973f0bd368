import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { renderScreen, serveHome, signIn } from '../account/testing/renderScreen';
import { renderRoutes } from '../../test/renderRoutes';
import { freshFrame } from '../../test/frameState';
import { server } from '../../test/server';
import { apiBaseUrl } from '../../shared/config';
import type { FakeNative } from '../../shared/native/fake';
import { useStoragePreferenceStore } from '../saving/saving/stores/useStoragePreferenceStore';
import { fakeFiles } from '../../test/fakeFiles';
import { UploadRecordingDialog, type UploadRecordingDialogProps } from './components/UploadRecordingDialog';
import { ImportDialogs, UploadRecordingTrigger } from './components/UploadRecordingTrigger';
import { discardImport } from './importFlow';
import { useUploadStore } from './stores/useUploadStore';
import { defaultImportName, importPhaseText } from './utils/importTexts';

vi.mock('../../shared/native/http', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  fetch: (await import('../../test/shellFetch')).shellFetchPassThrough,
}));

const dialogProps = (fields: Partial<UploadRecordingDialogProps> = {}): UploadRecordingDialogProps => ({
  fileName: 'Board call.wav', fileSizeBytes: 15_000_000, language: 'English', phase: 'idle', progress: null, error: null,
  onChooseFile: vi.fn(), onConfirm: vi.fn(), onCancel: vi.fn(), ...fields,
});

describe('the texts', () => {
  it.each([
    ['reading', 'a.wav', 'Preparing...'],
    ['uploading', 'a.wav', 'Uploading a.wav...'],
    ['transcribing', 'a.wav', 'Transcribing... this can take a few minutes.'],
    ['ready', 'a.wav', ''],
  ] as const)('of the phase %s', (phase, name, text) => expect(importPhaseText(phase, name)).toBe(text));

  it.each([
    ['call.final.m4a', 'call.final'],
    ['x'.repeat(60), 'x'.repeat(50)],
    [null, 'Uploaded recording'],
  ])('of the default name of %s', (name, text) => expect(defaultImportName(name)).toBe(text));
});

describe('UploadRecordingDialog', () => {
  it.each([
    [15_000_000, 'uploading', 0, '14.3 MB', 'Uploading Board call.wav...'],
    [null, 'uploading', 40, 'WAV, MP3 or M4A · max 1024 MB', 'Uploading Board call.wav... 40%'],
    [0, 'transcribing', null, 'WAV, MP3 or M4A · max 1024 MB', 'Transcribing... this can take a few minutes.'],
  ] as const)('shows size %s, phase %s and progress %s', (size, phase, progress, sizeText, status) => {
    render(<UploadRecordingDialog {...dialogProps({ fileSizeBytes: size, phase, progress })} />);
    expect(screen.getByText(sizeText)).toBeInTheDocument();
    expect(screen.getByText(status)).toBeInTheDocument();
    // Without a figure the bar is under way, neither empty nor full.
    if (progress === null) {
      expect(screen.getByRole('progressbar')).not.toHaveAttribute('aria-valuenow');
      expect(screen.getByTestId('progress-under-way')).toBeInTheDocument();
    } else {
      expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', String(progress));
      expect(screen.queryByTestId('progress-under-way')).not.toBeInTheDocument();
    }
    expect(screen.getByRole('button', { name: /Board call\.wav/ })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Upload & Transcribe' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeEnabled();
  });

  it('refuses a file of another type as it is picked: its error, no size and no check mark, nothing to upload', async () => {
    const props = dialogProps({ fileName: 'Minutes.TXT', fileSizeBytes: 2_000 });
    render(<UploadRecordingDialog {...props} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Unsupported file type ".txt". Use WAV, MP3 or M4A.');
    expect(screen.queryByText('0.0 MB')).not.toBeInTheDocument();
    expect(screen.getByText('WAV, MP3 or M4A · max 1024 MB')).toBeInTheDocument();
    expect(screen.queryByTestId('file-accepted')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Upload & Transcribe' })).toBeDisabled();
    // Another file can be chosen from the card.
    await userEvent.setup().click(screen.getByRole('button', { name: /Minutes\.TXT/ }));
    expect(props.onChooseFile).toHaveBeenCalledOnce();
  });

  it('shows a failure, starts again and cancels with Escape', async () => {
    const props = dialogProps({ phase: 'error', error: 'Transcription failed.' });
    render(<UploadRecordingDialog {...props} />);
    const user = userEvent.setup();
    expect(screen.getByRole('alert')).toHaveTextContent('Transcription failed.');
    expect(screen.getByTestId('file-accepted')).toBeInTheDocument();
    expect(screen.queryByRole('progressbar')).not.toBeInTheDocument();
    expect(screen.getByText('English')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Upload & Transcribe' }));
    await user.click(screen.getByRole('button', { name: /Board call\.wav/ }));
    await user.keyboard('{Escape}');
    expect(props.onConfirm).toHaveBeenCalledTimes(1);
    expect(props.onChooseFile).toHaveBeenCalledTimes(1);
    expect(props.onCancel).toHaveBeenCalledTimes(1);
  });
});

describe('UploadRecordingTrigger', () => {
  let native: FakeNative;
  let picked: string | null;

  beforeEach(() => {
    const fs = fakeFiles();
    fs.files.set('/home/user/Music/Board Call.MP3', new Uint8Array(2048));
    picked = '/home/user/Music/Board Call.MP3';
    native = freshFrame({}, { commands: { ...fs.commands, 'dialog.open': () => picked } });
    signIn({ id: 7, name: 'Jo', email: 'jo@zorpavello.test' });
    useStoragePreferenceStore.setState({ preference: 'local' });
    server.use(
      http.get(`${apiBaseUrl}/database/pre-recorded/active`, () => HttpResponse.json({ data: {} })),
      http.post(`${apiBaseUrl}/database/pre-recorded/upload`, () => HttpResponse.json({ data: { job_id: 'pr_1' } })),
      http.get(`${apiBaseUrl}/database/pre-recorded/pr_1/status`, () => HttpResponse.json({ data: { status: 'complete', duration_seconds: 3, transcript: [] } })),
      http.post(`${apiBaseUrl}/database/pre-recorded/pr_1/discard`, () => HttpResponse.json({ data: {} })),
      http.get(`${apiBaseUrl}/enterprise/recording/policy`, () => HttpResponse.json({ data: {} })),
      http.get(`${apiBaseUrl}/auth/onedrive/status`, () => HttpResponse.json({ data: { connected: false } })),
      http.get(`${apiBaseUrl}/auth/google/status`, () => HttpResponse.json({ data: { connected: false } })),
      http.post(`${apiBaseUrl}/database/upload`, () => HttpResponse.json({ data: { id: 'srv-1' } })),
    );
  });
  afterEach(async () => {
    // The trigger goes first: the discard empties the store it shows.
    cleanup();
    await discardImport();
    native.uninstall();
  });

  it('picks a file, uploads it, and saves it through the Save dialog, then shows the history', async () => {
    renderScreen(<><UploadRecordingTrigger /><ImportDialogs /></>);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Upload a recording' }));
    // The import's code loads with the press, then the file dialog opens.
    await waitFor(() => expect(native.callsOf('dialog.open')).toHaveLength(1));
    expect(native.callsOf('dialog.open')[0].args).toMatchObject({ multiple: false, directory: false, filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] });
    expect(await screen.findByRole('dialog', { name: 'Upload Recording' })).toHaveTextContent('0.0 MB');
    await user.click(screen.getByRole('button', { name: 'Upload & Transcribe' }));
    const name = await screen.findByLabelText(/Recording Name/);
    expect(name).toHaveValue('Board Call');
    expect(screen.queryByText('Preview Recording')).not.toBeInTheDocument();
    expect(screen.queryByText('Attachments')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /Save Recording/ }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/history'));
    expect(useUploadStore.getState().phase).toBe('idle');
  });

  it('changes nothing when the file dialog is cancelled, and forgets the file on Cancel', async () => {
    renderScreen(<><UploadRecordingTrigger renderTrigger={({ onClick, busy }) => <button onClick={onClick} disabled={busy}>Pick</button>} /><ImportDialogs /></>);
    const user = userEvent.setup();
    picked = null;
    await user.click(screen.getByRole('button', { name: 'Pick' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    picked = '/home/user/Music/Board Call.MP3';
    await user.click(screen.getByRole('button', { name: 'Pick' }));
    await user.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(useUploadStore.getState().phase).toBe('idle');
  });

  it('keeps the dialog, its progress and its Cancel when the user leaves Home mid-import', async () => {
    server.use(http.get(`${apiBaseUrl}/database/pre-recorded/pr_1/status`, () => HttpResponse.json({ data: { status: 'processing' } })));
    serveHome();
    server.use(http.get(`${apiBaseUrl}/database/recordings`, () => HttpResponse.json({ data: { items: [], pagination: { total_items: 0 } } })));
    await renderRoutes('/');
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Upload a recording' }));
    await user.click(await screen.findByRole('button', { name: 'Upload & Transcribe' }));
    await screen.findByText(/Transcribing\.\.\. this can take a few minutes\./);
    await user.click(screen.getByRole('button', { name: 'History' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/history'));
    const dialog = screen.getByRole('dialog', { name: 'Upload Recording' });
    expect(dialog).toHaveTextContent('Transcribing... this can take a few minutes.');
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog', { name: 'Upload Recording' })).not.toBeInTheDocument();
    await waitFor(() => expect(useUploadStore.getState().phase).toBe('idle'));
  });

  it('reports busy to its control while the import runs', async () => {
    useUploadStore.getState().set({ phase: 'uploading', progress: 20 });
    renderScreen(<><UploadRecordingTrigger /><ImportDialogs /></>);
    expect(screen.getByRole('button', { name: 'Upload a recording' })).toBeDisabled();
  });
});
