import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { resetAuthStoreForTests, useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import type { RecordingRecord } from '../../library/records/records';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { expectCalmScreen } from '../../../test/malformedAnswers';
import { API, partsOf, startServiceServer } from '../../../test/serviceServer';
import { ShareDialog } from './components/ShareDialog';

const shellFetch = vi.hoisted(() => vi.fn());
vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: shellFetch }));

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/7';
const ME = 'jo@zorpavello.test';
let native: FakeNative;
let fs: FakeFiles;
let saveAnswer: string | null;

beforeEach(async () => {
  const { shellFetchPassThrough } = await import('../../../test/shellFetch');
  shellFetch.mockImplementation(shellFetchPassThrough);
  fs = fakeFiles();
  saveAnswer = '/home/user/Music/copy.wav';
  native = installFakeNative({ commands: { ...fs.commands, 'dialog.save': () => saveAnswer } });
  resetAuthStoreForTests();
  useAuthStore.setState({ token: 'secret-token', user: { id: 7, email: ME }, hydrated: true });
});
afterEach(() => native.uninstall());

const cloud = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'c1', file_name: 'Weekly: sync', file_location: 's3', target_cloud_provider: 's3', duration: 30, ...fields,
});
const AUDIO = Uint8Array.from({ length: 5000 }, (_, i) => i % 251);
const local = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'l1', file_name: 'A: b', file_location: 'local', duration: 12.5,
  file_url: `${FOLDER}/l1/recording.wav`, transcript_location: `${FOLDER}/l1/transcript.json`, ...fields,
});
function localFiles(transcript: unknown = { segments: [{ text: 'hi', start: 0, end: 1 }], summary: ' Sum ', action_items: ['Do it'] }) {
  fs.files.set(`${FOLDER}/l1/recording.wav`, AUDIO);
  fs.files.set(`${FOLDER}/l1/transcript.json`, new TextEncoder().encode(JSON.stringify(transcript)));
}

const noLink = () => http.get(`${API}/sharing/recording/:id`, () => HttpResponse.json({ data: null }));
const linkAnswer = (token: string) => HttpResponse.json({ data: { share_url: `https://share.test/${token}`, deeplink_url: `zorpavello://share/${token}` } });

async function open(recording: RecordingRecord, audioDeleted = false) {
  const onClose = vi.fn();
  render(<ShareDialog recording={recording} audioDeleted={audioDeleted} onClose={onClose} />);
  await waitFor(() => expect(screen.queryByText('Loading share link...')).not.toBeInTheDocument());
  return { onClose, user: userEvent.setup() };
}
const sentTo = (path: string) => sent.filter((s) => s.url.pathname === `/api${path}`);
const generated = async () => Promise.all(sentTo('/sharing/generate').map((s) => s.request.clone().json()));

describe('the link', () => {
  it.each([null, {}, { is_public: false, allowed_emails: [] }])('an answer %j leaves the dialog public, offering to create a link', async (answer) => {
    server.use(http.get(`${API}/sharing/recording/:id`, () => HttpResponse.json({ data: answer })));
    await open(cloud());
    expect(screen.getByRole('switch', { name: 'Public link' })).toBeChecked();
    expect(screen.getByText('Anyone with the link can listen')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Create Share Link' })).toBeEnabled();
    expect(screen.getByText('Share "Weekly: sync" with others.')).toBeInTheDocument();
  });

  it('opens an existing restricted link with its addresses; changing them offers a new link', async () => {
    server.use(
      http.get(`${API}/sharing/recording/c1`, () =>
        HttpResponse.json({ data: { share_url: '', deeplink_url: 'zorpavello://share/t1', is_public: false, allowed_emails: ['ann@x.test', ME] } })),
    );
    const { user } = await open(cloud());
    expect(screen.getByRole('switch', { name: 'Public link' })).not.toBeChecked();
    expect(screen.getByText('Restricted Access')).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Share link' })).toHaveValue('zorpavello://share/t1');
    expect(within(screen.getByRole('list', { name: 'Allowed users' })).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['ann@x.test', ME]);

    await user.click(screen.getByRole('button', { name: 'Remove ann@x.test' }));
    expect(screen.queryByRole('textbox', { name: 'Share link' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Create Share Link' })).toBeInTheDocument();
  });

  it('requests a public link without addresses, and a restricted one with the sharer once', async () => {
    server.use(noLink(), http.post(`${API}/sharing/generate`, () => linkAnswer('t2')));
    const { user } = await open(cloud());
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    expect(await screen.findByRole('textbox', { name: 'Share link' })).toHaveValue('https://share.test/t2');

    await user.click(screen.getByRole('switch', { name: 'Public link' }));
    expect(screen.getByRole('button', { name: 'Create Share Link' })).toBeDisabled();
    const field = screen.getByRole('textbox', { name: 'Email address' });
    await user.type(field, `${ME}{Enter}`);
    await user.type(field, ' bo@y.test ');
    await user.click(screen.getByRole('button', { name: 'Add email' }));
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    await screen.findByRole('textbox', { name: 'Share link' });
    await user.click(screen.getByRole('button', { name: 'Regenerate Link' }));
    await waitFor(() => expect(sentTo('/sharing/generate')).toHaveLength(3));
    expect(await generated()).toEqual([
      { recording_id: 'c1', expires_in_hours: 24 },
      { recording_id: 'c1', expires_in_hours: 24, allowed_emails: ['bo@y.test', ME] },
      { recording_id: 'c1', expires_in_hours: 24, allowed_emails: ['bo@y.test', ME], regenerate: true },
    ]);
  });

  it('checks addresses and folds more than four chips', async () => {
    server.use(noLink());
    const { user } = await open(cloud());
    await user.click(screen.getByRole('switch', { name: 'Public link' }));
    const field = screen.getByRole('textbox', { name: 'Email address' });
    await user.type(field, 'not-an-address{Enter}');
    expect(screen.getByText('Invalid email address')).toBeInTheDocument();
    expect(field).toHaveAttribute('aria-invalid', 'true');
    await user.clear(field);
    expect(screen.queryByText('Invalid email address')).not.toBeInTheDocument();
    for (const email of ['a@x.test', 'A@x.test', 'b@x.test', 'c@x.test', 'd@x.test']) await user.type(field, `${email}{Enter}`);
    await user.type(field, 'b@x.test{Enter}');
    expect(screen.getByText('Email already added')).toBeInTheDocument();

    const chips = () => within(screen.getByRole('list', { name: 'Allowed users' })).getAllByRole('listitem').map((li) => li.textContent);
    expect(chips()).toEqual(['d@x.test', 'c@x.test', 'b@x.test', 'A@x.test', '...']);
    await user.click(screen.getByRole('button', { name: 'Show all addresses' }));
    expect(chips()).toEqual(['d@x.test', 'c@x.test', 'b@x.test', 'A@x.test', 'a@x.test', 'Show Less']);
    await user.click(screen.getByRole('button', { name: 'Show Less' }));
    expect(chips()).toHaveLength(5);
  });

  it('reads a refused address out, tied to the field until the field changes', async () => {
    const restricted = { share_url: '', deeplink_url: 'zorpavello://share/t1', is_public: false, allowed_emails: ['ann@x.test'] };
    server.use(http.get(`${API}/sharing/recording/c1`, () => HttpResponse.json({ data: restricted })));
    const { user } = await open(cloud());
    const field = screen.getByRole('textbox', { name: 'Email address' });
    await user.type(field, 'ann@x.test');
    await user.click(screen.getByRole('button', { name: 'Add email' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Email already added');
    expect(field).toHaveAccessibleDescription('Email already added');
    await user.type(field, 'x');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(field).toHaveAttribute('aria-invalid', 'false');
    expect(field).not.toHaveAccessibleDescription();
  });

  it.each([
    ['a OneDrive recording', cloud({ onedrive_file_id: 'od1' }), 'Please connect to your drive to share recording.'],
    ['an organisation-storage recording', cloud(), 'Resource not connected'],
  ])('words an "unable to download" failure for %s', async (_name, recording, text) => {
    server.use(noLink(), http.post(`${API}/sharing/generate`, () => HttpResponse.json({ message: 'UNABLE TO DOWNLOAD the file' }, { status: 400 })));
    const { user } = await open(recording);
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.getByRole('button', { name: 'Create Share Link' })).toBeEnabled();
  });

  it('logs a failed look-up without the request or its token', async () => {
    server.use(http.get(`${API}/sharing/recording/c1`, () => HttpResponse.json({ message: 'boom' }, { status: 500 })));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(cloud());
    expect(logged).toHaveBeenCalledWith('[ShareDialog] Failed to fetch existing share link:', expect.objectContaining({ status: 500 }));
    expect(JSON.stringify(logged.mock.calls)).not.toContain('secret-token');
    expect(screen.getByRole('button', { name: 'Create Share Link' })).toBeInTheDocument();
  });

  it('traps the focus, closes with Escape, the cross and the backdrop', async () => {
    server.use(noLink());
    const { user, onClose } = await open(cloud());
    const dialog = screen.getByRole('dialog', { name: 'Share Recording' });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'Close' }));
    await user.click(dialog);
    expect(onClose).toHaveBeenCalledTimes(2);
    await user.click(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('moves the keyboard to the new link and says so, and Escape closes at once', async () => {
    // Held until the test lets them go.
    const answers: (() => void)[] = [];
    const answerAll = () => answers.splice(0).forEach((answer) => answer());
    server.use(
      noLink(),
      http.post(`${API}/sharing/generate`, async () => {
        await new Promise<void>((resolve) => answers.push(resolve));
        return linkAnswer('t9');
      }),
    );
    const { user, onClose } = await open(cloud());
    const status = within(screen.getByRole('dialog')).getByRole('status');
    screen.getByRole('button', { name: 'Create Share Link' }).focus();
    await user.keyboard('{Enter}');
    // Busy, it keeps the focus, and a second press sends nothing more.
    const busy = await screen.findByRole('button', { name: 'Creating Link...' });
    expect(busy).toHaveFocus();
    expect(busy).toHaveAttribute('aria-disabled', 'true');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(answers).not.toHaveLength(0));
    answerAll();
    const field = await screen.findByRole('textbox', { name: 'Share link' });
    await waitFor(() => expect(field).toHaveFocus());
    expect(status).toHaveTextContent('Link created');
    expect(sentTo('/sharing/generate')).toHaveLength(1);

    // A change of access drops the link and what was said of it.
    await user.click(screen.getByRole('switch', { name: 'Public link' }));
    expect(status).toBeEmptyDOMElement();
    await user.click(screen.getByRole('switch', { name: 'Public link' }));
    screen.getByRole('button', { name: 'Create Share Link' }).focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(sentTo('/sharing/generate')).toHaveLength(2));
    await waitFor(() => expect(answers).not.toHaveLength(0));
    answerAll();
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Share link' })).toHaveFocus());
    expect(status).toHaveTextContent('Link created');
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('a local recording', () => {
  it('uploads its audio and transcript with every create, the fields in order', async () => {
    localFiles();
    server.use(noLink(), http.post(`${API}/sharing/upload-and-share`, () => linkAnswer('t3')));
    const { user } = await open(local());
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    await screen.findByRole('textbox', { name: 'Share link' });
    await user.click(screen.getByRole('button', { name: 'Regenerate Link' }));
    await waitFor(() => expect(sentTo('/sharing/upload-and-share')).toHaveLength(2));

    const [first, second] = sentTo('/sharing/upload-and-share');
    const transcript = JSON.stringify({ segments: [{ text: 'hi', start: 0, end: 1 }], summary: 'Sum', action_items: ['Do it'] });
    expect(await partsOf(first.request)).toEqual([
      ['recording_file', 'file:recording.wav'], ['transcript_text', transcript], ['title', 'A: b'], ['duration', '12.5'],
      ['expires_in_hours', '24'], ['recording_id', 'l1'],
    ]);
    expect((await partsOf(second.request)).slice(6)).toEqual([['regenerate', 'true']]);
    const file = (await first.request.clone().formData()).get('recording_file') as File;
    expect(file.type).toBe('audio/wav');
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(AUDIO);
    expect(first.headers.get('authorization')).toBe('Bearer secret-token');
    // The audio goes by its path, read by the shell as it sends: the page opens none of it.
    expect(native.callsOf('fs.open')).toEqual([]);
  });

  it('sends restricted addresses as repeated fields, and no transcript part without content', async () => {
    localFiles({ segments: [], summary: '  ', action_items: [] });
    server.use(noLink(), http.post(`${API}/sharing/upload-and-share`, () => linkAnswer('t4')));
    const { user } = await open(local());
    await user.click(screen.getByRole('switch', { name: 'Public link' }));
    await user.type(screen.getByRole('textbox', { name: 'Email address' }), 'bo@y.test{Enter}');
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    await screen.findByRole('textbox', { name: 'Share link' });
    expect((await partsOf(sentTo('/sharing/upload-and-share')[0].request)).map(([name, value]) => `${name}=${value}`)).toEqual([
      'recording_file=file:recording.wav', 'title=A: b', 'duration=12.5', 'expires_in_hours=24', 'recording_id=l1',
      'allowed_emails=bo@y.test', `allowed_emails=${ME}`,
    ]);
  });

  it.each([
    ['its audio file is gone', local(), false, "This recording's audio file isn't available on this device."],
    ['its path leads out of its folder', local({ file_url: `${FOLDER}/l1/../../../../Documents/secret.wav` }), false, "This recording's audio file isn't available on this device."],
    ['the service deleted its audio', local(), true, "This recording's audio file was deleted, so a share link can no longer be created for it."],
  ])('sends nothing when %s', async (_name, recording, audioDeleted, text) => {
    fs.files.set('/home/user/Documents/secret.wav', AUDIO);
    server.use(noLink());
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { user } = await open(recording, audioDeleted);
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(sentTo('/sharing/upload-and-share')).toEqual([]);
  });

  it.each([
    ['a plain-text refusal', () => new HttpResponse('Bad gateway', { status: 502 }), 'Failed to upload and share the recording.'],
    ['a refusal with details', () => HttpResponse.json({ details: 'Quota used up', message: 'Bad' }, { status: 403 }), 'Quota used up'],
    ['a refusal naming an API key', () => HttpResponse.json({ message: 'Invalid API key' }, { status: 500 }), 'Failed to generate link. Please try again.'],
    ['an answer without links', () => HttpResponse.json({ data: {} }), 'Failed to generate link. Please try again.'],
    ['an answer that is not JSON', () => new HttpResponse('<html>', { status: 200 }), 'Failed to generate link. Please try again.'],
  ])('shows %s of the upload as the service call failure it is', async (_case, answer, text) => {
    localFiles();
    server.use(noLink(), http.post(`${API}/sharing/upload-and-share`, answer));
    const { user } = await open(local());
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.queryByRole('textbox', { name: 'Share link' })).not.toBeInTheDocument();
  });

  it('says so when a created link comes back without one', async () => {
    server.use(noLink(), http.post(`${API}/sharing/generate`, () => HttpResponse.json({ data: { share_url: '' } })));
    const { user } = await open(cloud());
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to generate link. Please try again.');
  });
});

describe('Share Audio File Directly', () => {
  it('copies a local audio file natively under the recording’s name, and writes nothing when cancelled', async () => {
    localFiles();
    server.use(noLink());
    const { user } = await open(local());
    saveAnswer = null;
    await user.click(screen.getByRole('button', { name: 'Share Audio File Directly' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Share Audio File Directly' })).toBeEnabled());
    expect(native.callsOf('dialog.save').map((call) => call.args)).toEqual([
      { title: null, default_path: 'A__b.wav', filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] },
    ]);
    expect(fs.files.has('/home/user/Music/copy.wav')).toBe(false);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();

    saveAnswer = '/home/user/Music/copy.wav';
    fs.files.set('/home/user/Music/copy.wav', new Uint8Array([9]));
    await user.click(screen.getByRole('button', { name: 'Share Audio File Directly' }));
    await waitFor(() => expect(fs.files.get('/home/user/Music/copy.wav')).toEqual(AUDIO));
    expect(native.callsOf('fs.copy_file')).toHaveLength(1);
    expect([...fs.files.keys()].filter((path) => path.includes('.part'))).toEqual([]);
  });

  it('keeps the file the user chose to replace when the copy fails', async () => {
    localFiles();
    server.use(noLink());
    fs.files.set('/home/user/Music/copy.wav', new Uint8Array([9]));
    fs.failWrites(/\.part$/);
    const { user } = await open(local());
    await user.click(screen.getByRole('button', { name: 'Share Audio File Directly' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not download the audio file.');
    expect(fs.files.get('/home/user/Music/copy.wav')).toEqual(new Uint8Array([9]));
  });

  it('downloads a service recording’s audio before the dialog, then writes it', async () => {
    server.use(
      noLink(),
      http.get(`${API}/database/recording/c1/platform-s3-access`, () => HttpResponse.json({ data: { audio_url: `${API}/files/a1` } })),
      http.get(`${API}/files/a1`, () => new HttpResponse(AUDIO, { headers: { 'content-type': 'audio/wav' } })),
    );
    const { user } = await open(cloud());
    await user.click(screen.getByRole('button', { name: 'Share Audio File Directly' }));
    await waitFor(() => expect(fs.files.get('/home/user/Music/copy.wav')).toEqual(AUDIO));
    expect(native.callsOf('dialog.save')[0].args).toMatchObject({ default_path: 'Weekly__sync.wav' });
    const download = sentTo('/files/a1')[0];
    expect([...download.headers.keys()].filter((name) => name === 'authorization')).toEqual([]);
  });

  it.each([
    ['the answer refuses', () => server.use(http.get(`${API}/files/a1`, () => HttpResponse.json({ message: 'gone' }, { status: 404 }))), 'Failed to download the audio file.'],
    ['the shell may not reach the address', () => shellFetch.mockRejectedValueOnce('url not allowed on the configured scope'), 'Could not download the audio file.'],
    ['there is no audio address', () => server.use(http.get(`${API}/database/recording/c1/platform-s3-access`, () => HttpResponse.json({ data: { audio_url: null } }))), 'Audio is not available for this recording.'],
  ])('shows a download error when %s, opening no dialog', async (_name, arrange, text) => {
    server.use(noLink(), http.get(`${API}/database/recording/c1/platform-s3-access`, () => HttpResponse.json({ data: { audio_url: `${API}/files/a1` } })));
    arrange();
    const { user } = await open(cloud());
    await user.click(screen.getByRole('button', { name: 'Share Audio File Directly' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(native.callsOf('dialog.save')).toEqual([]);
  });

  it('shows a deleted audio file as such', async () => {
    server.use(noLink());
    await open(cloud(), true);
    expect(screen.queryByRole('button', { name: 'Share Audio File Directly' })).not.toBeInTheDocument();
    expect(screen.getByText('Audio file deleted')).toBeInTheDocument();
  });
});

it('copies the link and confirms for two seconds', async () => {
  server.use(http.get(`${API}/sharing/recording/c1`, () => HttpResponse.json({ data: { share_url: 'https://share.test/t9', is_public: true } })));
  const { user } = await open(cloud());
  vi.useFakeTimers({ shouldAdvanceTime: true });
  await user.click(screen.getByRole('button', { name: 'Copy link' }));
  expect(await navigator.clipboard.readText()).toBe('https://share.test/t9');
  expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
  await act(() => vi.advanceTimersByTimeAsync(2_000));
  expect(screen.getByRole('button', { name: 'Copy link' })).toBeInTheDocument();
  vi.useRealTimers();
});

it('selects the link for copying by hand when the clipboard refuses', async () => {
  server.use(http.get(`${API}/sharing/recording/c1`, () => HttpResponse.json({ data: { share_url: 'https://share.test/t9', is_public: true } })));
  const { user } = await open(cloud());
  vi.spyOn(navigator.clipboard, 'writeText').mockRejectedValueOnce(new Error('denied'));
  await user.click(screen.getByRole('button', { name: 'Copy link' }));
  const field = screen.getByRole('textbox', { name: 'Share link' }) as HTMLInputElement;
  await waitFor(() => expect([field.selectionStart, field.selectionEnd]).toEqual([0, 'https://share.test/t9'.length]));
  expect(screen.queryByRole('button', { name: 'Copied' })).not.toBeInTheDocument();
});

describe('answers of every shape', () => {
  it.each([
    { name: 'a link that is text', link: { data: 'https://share.test/x' }, created: { data: 'x' } },
    { name: 'a link that is a list', link: { data: [{ share_url: 'https://share.test/x' }] }, created: { data: [] } },
    {
      name: 'fields of the wrong kind and repeated addresses',
      link: { data: { share_url: { u: 1 }, deeplink_url: 5, is_public: 'no', allowed_emails: ['ann@x.test', null, 5, 'ann@x.test'] } },
      created: { data: { share_url: ['https://share.test/x'], deeplink_url: {} } },
    },
  ])('$name: the dialog opens and creates without breaking', async ({ link, created }) => {
    server.use(
      http.get(`${API}/sharing/recording/c1`, () => HttpResponse.json(link)),
      http.post(`${API}/sharing/generate`, () => HttpResponse.json(created)),
    );
    const { user } = await open(cloud());
    expect(screen.queryByRole('textbox', { name: 'Share link' })).not.toBeInTheDocument();
    const addresses = screen.queryByRole('list', { name: 'Allowed users' });
    if (addresses) expect(within(addresses).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['ann@x.test']);
    await user.click(screen.getByRole('button', { name: 'Create Share Link' }));
    await waitFor(() => expect(sentTo('/sharing/generate')).toHaveLength(1));
    expect(document.body).not.toHaveTextContent('[object Object]');
    expectCalmScreen(sent.filter((s) => s.url.pathname !== '/api/sharing/generate'));
  });
});
