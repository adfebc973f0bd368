import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import type { RecordingPolicy } from '../../drives/api/fetchRecordingPolicy';
import type { RecordingRecord } from '../records/records';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { API, partsOf, startServiceServer } from '../../../test/serviceServer';
import { AttachmentsSection } from './components/AttachmentsSection';
import { MoveToCloudButton } from './components/MoveToCloudButton';
import { attachmentLabel } from './utils/attachmentLabel';
import { moveTargets } from './utils/moveTargets';
import { trackContentWork } from '../actions/stores/contentWork';
import { MOVE_WHILE_UPDATING_TEXT } from './utils/moveToCloud';

const shellFetch = vi.hoisted(() => vi.fn());
vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: shellFetch }));

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/u1/rec-1';
let native: FakeNative;
let fs: FakeFiles;

beforeEach(async () => {
  const { shellFetchPassThrough } = await import('../../../test/shellFetch');
  shellFetch.mockReset();
  shellFetch.mockImplementation(shellFetchPassThrough);
  fs = fakeFiles();
  native = installFakeNative({ commands: { ...fs.commands, 'opener.open_url': () => null } });
  useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  useAuthStore.setState({ token: null, user: null });
  native.uninstall();
});

const policy = (fields: Partial<RecordingPolicy>): RecordingPolicy => ({
  must_use_cloud: true,
  mobile_provider: null,
  storage_label: '',
  managed_storage: false,
  ...fields,
});

describe('moveTargets', () => {
  it.each([
    ['managed storage alone, by its label', true, true, policy({ mobile_provider: 's3', storage_label: 'Vault' }), [['s3', 'Vault', true]]],
    ['managed storage without a label', false, false, policy({ mobile_provider: 's3' }), [['s3', 'Organization Storage', true]]],
    ['a required OneDrive keeps Google Drive', false, true, policy({ mobile_provider: 'onedrive' }),
      [['onedrive', 'OneDrive (Organization)', false], ['google', 'Google Drive', true]]],
    ['a required Google Drive', true, false, policy({ mobile_provider: 'drive' }),
      [['onedrive', 'OneDrive', true], ['google', 'Google Drive (Organization)', false]]],
    ['a policy that does not require the cloud', true, true, policy({ must_use_cloud: false, mobile_provider: 's3' }),
      [['onedrive', 'OneDrive', true], ['google', 'Google Drive', true]]],
    ['no policy', false, false, null, [['onedrive', 'OneDrive', false], ['google', 'Google Drive', false]]],
  ])('%s', (_case, oneDrive, google, given, expected) => {
    expect(moveTargets(oneDrive, google, given).map((t) => [t.id, t.name, t.connected])).toEqual(expected);
  });
});

it.each([
  [{ id: 1, url: 'u', file_name: 'board.png', content_type: 'image/png' }, 'board.png'],
  [{ id: 1, url: 'u', file_name: '', content_type: 'image/jpeg' }, 'Image'],
  [{ id: 1, url: 'u', content_type: 'application/pdf' }, 'PDF'],
  [{ id: 1, url: 'u', content_type: 'text/plain' }, 'File'],
  [{ id: 1, url: 'u' }, 'File'],
])('attachmentLabel(%j) is %j', (attachment, label) => {
  expect(attachmentLabel(attachment)).toBe(label);
});

const recording = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'rec-1',
  file_name: 'Standup',
  file_location: 'local',
  file_url: `${FOLDER}/recording.wav`,
  transcript_location: `${FOLDER}/transcript.json`,
  file_tags: 'a;;b',
  duration: 12.5,
  language: 'spanish',
  ...fields,
});

const transcriptJson = JSON.stringify({ segments: [[0, 1, 'Ana', 'Hola']], summary: 'Resumen', action_items: ['Llamar'], summary_en: 'x', is_refined: true });

function keepLocalFiles() {
  fs.files.set(`${FOLDER}/recording.wav`, new Uint8Array([1, 2, 3]));
  fs.files.set(`${FOLDER}/transcript.json`, new TextEncoder().encode(transcriptJson));
}

interface DriveSetup {
  oneDrive?: boolean;
  google?: boolean;
  given?: RecordingPolicy | null;
  upload?: () => Response | Promise<Response>;
}

function drives({ oneDrive = false, google = false, given = null, upload = () => HttpResponse.json({ data: { id: 'rec-1' } }) }: DriveSetup = {}) {
  server.use(
    http.get(`${API}/auth/onedrive/status`, () => HttpResponse.json({ data: { connected: oneDrive } })),
    http.get(`${API}/auth/google/status`, () => HttpResponse.json({ data: { connected: google } })),
    http.get(`${API}/enterprise/recording/policy`, () => (given ? HttpResponse.json({ data: given }) : new HttpResponse(null, { status: 500 }))),
    http.post(`${API}/database/cloud/upload`, upload),
  );
}

const uploads = () => sent.filter((s) => s.url.pathname === '/api/database/cloud/upload');

async function pressMove(record = recording()) {
  const onMoved = vi.fn();
  const user = userEvent.setup();
  render(<MoveToCloudButton recording={record} onMoved={onMoved} />);
  await user.click(screen.getByRole('button', { name: 'Move to Cloud' }));
  return { onMoved, user };
}

describe('MoveToCloudButton', () => {
  it('moves at once to the one connected drive, sends the recording as itself and removes the local copy', async () => {
    keepLocalFiles();
    drives({ oneDrive: true });
    const { onMoved, user } = await pressMove();
    const dialog = await screen.findByRole('alertdialog', { name: 'Moved to Cloud' });
    expect(dialog).toHaveTextContent('"Standup" has been moved to OneDrive. The local copy has been removed.');
    expect(screen.queryByRole('dialog', { name: 'Move to Cloud' })).not.toBeInTheDocument();
    const parts = Object.fromEntries(await partsOf(uploads()[0].request));
    expect(parts).toMatchObject({
      audio_file: 'file:Standup',
      file_name: 'Standup',
      file_tags: 'a;b',
      cloud_provider: 'onedrive',
      duration: '12.5',
      language: 'spanish',
      existing_recording_id: 'rec-1',
      recording_type: 'live',
    });
    expect(JSON.parse(parts.transcript_data)).toEqual({ segments: [[0, 1, 'Ana', 'Hola']], summary: 'Resumen', action_items: ['Llamar'] });
    expect(uploads()[0].headers.get('authorization')).toBe('Bearer secret-token');
    expect([...fs.files.keys()].filter((p) => p.startsWith(FOLDER))).toEqual([]);
    // Its emptied folder goes after its files (the shell removes no folder that holds something).
    const removed = native.callsOf('fs.remove').map((call) => (call.args as { path: string }).path);
    expect(removed.indexOf(FOLDER)).toBeGreaterThan(removed.indexOf(`${FOLDER}/transcript.json`));
    // The audio goes by its path, read by the shell as it sends: the page opens none of it.
    expect(native.callsOf('fs.open')).toEqual([]);
    expect(onMoved).not.toHaveBeenCalled();
    await user.click(within(dialog).getByRole('button', { name: 'OK' }));
    expect(onMoved).toHaveBeenCalledOnce();
  });

  it('refuses the move while a content action on the recording runs, and moves once it has ended', async () => {
    keepLocalFiles();
    drives({ oneDrive: true });
    let finish!: () => void;
    const work = trackContentWork('rec-1', () => new Promise<void>((resolve) => (finish = resolve)));
    const { user } = await pressMove();
    const refused = await screen.findByRole('alertdialog', { name: 'Move Failed' });
    expect(refused).toHaveTextContent(MOVE_WHILE_UPDATING_TEXT);
    expect(uploads()).toEqual([]);
    expect([...fs.files.keys()].filter((p) => p.startsWith(FOLDER))).not.toEqual([]);
    await user.click(within(refused).getByRole('button', { name: 'OK' }));
    finish();
    await work;
    await user.click(screen.getByRole('button', { name: 'Move to Cloud' }));
    expect(await screen.findByRole('alertdialog', { name: 'Moved to Cloud' })).toBeInTheDocument();
  });

  it('still shows the result when the recording, read again mid-move, is no longer offered a move', async () => {
    keepLocalFiles();
    let answer = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    drives({ oneDrive: true, upload: async () => { await answered; return HttpResponse.json({ data: { id: 'rec-1' } }); } });
    const onMoved = vi.fn();
    const user = userEvent.setup();
    const { rerender } = render(<MoveToCloudButton recording={recording()} onMoved={onMoved} />);
    await user.click(screen.getByRole('button', { name: 'Move to Cloud' }));
    await waitFor(() => expect(uploads()).toHaveLength(1));
    rerender(<MoveToCloudButton recording={{ ...recording(), file_location: 'onedrive' }} offered={false} onMoved={onMoved} />);
    expect(screen.queryByRole('button', { name: /Move/ })).not.toBeInTheDocument();
    answer();
    const dialog = await screen.findByRole('alertdialog', { name: 'Moved to Cloud' });
    await user.click(within(dialog).getByRole('button', { name: 'OK' }));
    expect(onMoved).toHaveBeenCalledOnce();
  });

  it('offers OneDrive before Google Drive when both are connected, and moves to the one picked', async () => {
    keepLocalFiles();
    drives({ oneDrive: true, google: true });
    const { user } = await pressMove();
    const picker = await screen.findByRole('dialog', { name: 'Move to Cloud' });
    expect(within(picker).getAllByRole('button').map((b) => b.textContent)).toEqual(['', 'OneDrive', 'Google Drive']);
    expect(uploads()).toEqual([]);
    await user.click(within(picker).getByRole('button', { name: 'Google Drive' }));
    expect(await screen.findByRole('alertdialog', { name: 'Moved to Cloud' })).toHaveTextContent('moved to Google Drive.');
    expect(Object.fromEntries(await partsOf(uploads()[0].request)).cloud_provider).toBe('google');
  });

  it('moves at once to the organisation storage a policy requires', async () => {
    keepLocalFiles();
    drives({ given: policy({ mobile_provider: 's3', storage_label: 'Vault' }) });
    await pressMove();
    expect(await screen.findByRole('alertdialog', { name: 'Moved to Cloud' })).toHaveTextContent("moved to your organization's storage.");
  });

  it.each([
    ['no drive and no policy', {}, 'Connect a cloud storage provider in Settings to move recordings.'],
    ['a cloud policy whose drive is not connected', { given: policy({ mobile_provider: 'onedrive' }) },
      'Your organization has not configured storage yet. Please ask your administrator to connect it from the enterprise dashboard.'],
  ])('says why nothing can move with %s', async (_case, setup, text) => {
    keepLocalFiles();
    drives(setup);
    const { user } = await pressMove();
    const dialog = await screen.findByRole('alertdialog', { name: 'No Cloud Storage Connected' });
    expect(dialog).toHaveTextContent(text);
    await user.click(within(dialog).getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Move to Cloud' })).toBeEnabled();
    expect(uploads()).toEqual([]);
  });

  it('counts failed status calls as not connected', async () => {
    server.use(
      http.get(`${API}/auth/onedrive/status`, () => HttpResponse.error()),
      http.get(`${API}/auth/google/status`, () => new HttpResponse(null, { status: 500 })),
      http.get(`${API}/enterprise/recording/policy`, () => HttpResponse.error()),
    );
    await pressMove();
    expect(await screen.findByRole('alertdialog', { name: 'No Cloud Storage Connected' })).toHaveTextContent('Connect a cloud storage provider');
  });

  const outsideAudio = '/home/user/Documents/private.wav';
  it.each([
    ['the audio is missing', () => fs.files.delete(`${FOLDER}/recording.wav`), recording(),
      "This recording's audio file could not be found on this device."],
    ['the audio path leads outside the recording folder', () => fs.files.set(outsideAudio, new Uint8Array([9])),
      recording({ file_url: `${FOLDER}/../../../../Documents/private.wav` }), "This recording's audio file could not be found on this device."],
    ['the transcript cannot be read', () => fs.files.set(`${FOLDER}/transcript.json`, new TextEncoder().encode('{broken')), recording(),
      "This recording's transcript file could not be read, so it was not moved."],
  ])('touches nothing when %s', async (_case, arrange, record, text) => {
    keepLocalFiles();
    arrange();
    drives({ oneDrive: true });
    const before = new Map(fs.files);
    await pressMove(record);
    expect(await screen.findByRole('alertdialog', { name: 'Move Failed' })).toHaveTextContent(text);
    expect(uploads()).toEqual([]);
    expect(fs.files).toEqual(before);
  });

  it('uploads without a transcript that lies outside the folder, and leaves that file alone', async () => {
    keepLocalFiles();
    const outside = '/home/user/Documents/notes.json';
    fs.files.set(outside, new TextEncoder().encode(transcriptJson));
    drives({ google: true });
    await pressMove(recording({ transcript_location: outside }));
    await screen.findByRole('alertdialog', { name: 'Moved to Cloud' });
    expect(JSON.parse(Object.fromEntries(await partsOf(uploads()[0].request)).transcript_data)).toEqual({ segments: [], summary: null, action_items: null });
    expect(fs.files.has(outside)).toBe(true);
    expect(fs.files.has(`${FOLDER}/transcript.json`)).toBe(true);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(false);
  });

  it.each([
    ['a refusal shows the service text', () => HttpResponse.json({ details: 'Drive is full' }, { status: 507 }), 'Drive is full'],
    ['no answer shows the fallback', () => HttpResponse.error(), 'Failed to move recording to cloud'],
  ])('keeps the local files when the upload fails: %s', async (_case, upload, text) => {
    keepLocalFiles();
    drives({ oneDrive: true, upload });
    const before = new Map(fs.files);
    const { onMoved, user } = await pressMove();
    const dialog = await screen.findByRole('alertdialog', { name: 'Move Failed' });
    expect(dialog).toHaveTextContent(text);
    expect(fs.files).toEqual(before);
    await user.click(within(dialog).getByRole('button', { name: 'OK' }));
    expect(onMoved).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Move to Cloud' })).toBeEnabled();
  });

  it('shows its busy texts and takes no second press', async () => {
    keepLocalFiles();
    let answer!: () => void;
    drives({ oneDrive: true, upload: () => new Promise<Response>((resolve) => (answer = () => resolve(HttpResponse.json({ data: {} })))) });
    const { user } = await pressMove();
    const busy = await screen.findByRole('button', { name: 'Moving to Cloud...' });
    expect(busy).toBeDisabled();
    await user.click(busy);
    answer();
    await screen.findByRole('alertdialog', { name: 'Moved to Cloud' });
    expect(sent.filter((s) => s.url.pathname === '/api/auth/onedrive/status')).toHaveLength(1);
  });

  it('is not offered for a recording still waiting to sync', () => {
    render(<MoveToCloudButton recording={recording({ pending_sync: true })} onMoved={vi.fn()} />);
    expect(screen.queryByRole('button', { name: 'Move to Cloud' })).not.toBeInTheDocument();
  });
});

describe('AttachmentsSection', () => {
  function renderSection() {
    const client = new QueryClient();
    const { container } = render(
      <QueryClientProvider client={client}>
        <AttachmentsSection recordingId="rec-1" />
      </QueryClientProvider>,
    );
    return { client, container };
  }
  const list = (attachments: unknown[]) => server.use(http.get(`${API}/database/recording/rec-1/attachments`, () => HttpResponse.json({ data: { attachments } })));

  it.each([
    ['an empty list', () => list([])],
    ['a failed load', () => server.use(http.get(`${API}/database/recording/rec-1/attachments`, () => new HttpResponse(null, { status: 500 })))],
  ])('renders nothing at all for %s', async (_case, arrange) => {
    arrange();
    const { client, container } = renderSection();
    // Settled once: a failed load is not tried again.
    await waitFor(() => expect(client.getQueryState(['recordings', 'attachments', 'rec-1'])?.status).not.toBe('pending'));
    expect(container).toBeEmptyDOMElement();
    expect(sent).toHaveLength(1);
  });

  it('removes an attachment after confirmation and reloads the list', async () => {
    let attachments = [
      { id: 'a1', url: 'https://files.example/board.png', content_type: 'image/png', file_name: 'board.png' },
      { id: 'a2', url: 'https://files.example/agenda.pdf', content_type: 'application/pdf' },
    ];
    server.use(
      http.get(`${API}/database/recording/rec-1/attachments`, () => HttpResponse.json({ data: { attachments } })),
      http.delete(`${API}/database/recording/rec-1/attachments/a2`, () => {
        attachments = attachments.slice(0, 1);
        return HttpResponse.json({});
      }),
    );
    const user = userEvent.setup();
    renderSection();
    const section = await screen.findByRole('region', { name: 'Attachments' });
    expect(section).toHaveAttribute('id', 'section-attachments');
    expect(section).toHaveTextContent('2');
    await user.click(within(section).getByRole('button', { name: 'Remove PDF' }));
    const confirm = screen.getByRole('dialog', { name: 'Remove Attachment' });
    expect(confirm).toHaveTextContent('This attachment will be permanently removed from the recording.');
    await user.click(within(confirm).getByRole('button', { name: 'Remove' }));
    expect(screen.queryByRole('dialog', { name: 'Remove Attachment' })).not.toBeInTheDocument();
    await waitFor(() => expect(within(section).queryByText('PDF')).not.toBeInTheDocument());
    expect(within(section).getByRole('img', { name: 'board.png' })).toBeInTheDocument();
  });

  it('shows a failed removal above the grid and keeps the list', async () => {
    list([{ id: 'a1', url: 'https://files.example/a.pdf', file_name: 'a.pdf' }]);
    server.use(http.delete(`${API}/database/recording/rec-1/attachments/a1`, () => HttpResponse.json({ message: 'Locked' }, { status: 409 })));
    const user = userEvent.setup();
    renderSection();
    await user.click(await screen.findByRole('button', { name: 'Remove a.pdf' }));
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Locked');
    expect(screen.getByText('a.pdf')).toBeInTheDocument();
  });

  it('opens a web address outside the app, refuses any other, and shows images whole', async () => {
    list([
      { id: 'a1', url: 'https://files.example/a.pdf', file_name: 'a.pdf' },
      { id: 'a2', url: 'file:///home/user/.ssh/id_rsa', file_name: 'key' },
      { id: 'a3', url: 'https://files.example/p.png', content_type: 'image/png' },
      { id: 'a4', url: 'file:///home/user/Pictures/me.png', content_type: 'image/png', file_name: 'me.png' },
    ]);
    const user = userEvent.setup();
    const { container } = renderSection();
    await user.click(await screen.findByRole('button', { name: 'a.pdf' }));
    // A picture at a local address is never loaded: its tile is a file's.
    expect([...container.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual(['https://files.example/p.png']);
    expect(screen.getByRole('button', { name: 'me.png' })).toBeInTheDocument();
    expect(native.callsOf('opener.open_url').map((c) => c.args)).toEqual([{ url: 'https://files.example/a.pdf' }]);
    await user.click(screen.getByRole('button', { name: 'key' }));
    expect(native.callsOf('opener.open_url')).toHaveLength(1);
    expect(screen.getByRole('alert')).toHaveTextContent('This attachment cannot be opened');
    await user.click(screen.getByRole('button', { name: 'View Image' }));
    const viewer = screen.getByRole('dialog', { name: 'Image' });
    expect(within(viewer).getByRole('img')).toHaveClass('object-contain');
    await user.click(viewer.parentElement!);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('the viewer is a dialog of its own: the focus goes in, stays, and comes back on Close or Escape', async () => {
    list([{ id: 'a1', url: 'https://files.example/board.png', content_type: 'image/png', file_name: 'board.png' }]);
    const user = userEvent.setup();
    renderSection();
    const tile = await screen.findByRole('button', { name: 'View board.png' });
    tile.focus();
    await user.keyboard('{Enter}');
    const viewer = screen.getByRole('dialog', { name: 'board.png' });
    const close = within(viewer).getByRole('button', { name: 'Close' });
    expect(close).toHaveFocus();
    // Nothing behind it is in reach, Remove included.
    expect(screen.getByRole('region', { name: 'Attachments', hidden: true }).querySelector('ul')).toHaveAttribute('inert');
    await user.tab();
    expect(close).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(tile).toHaveFocus();

    await user.keyboard(' ');
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(tile).toHaveFocus();
  });
});
