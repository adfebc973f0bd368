import { act, fireEvent, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from 'react-router';
import { personalUser, renderScreen, signIn } from '../../account/testing/renderScreen';
import { queryClient } from '../../../shared/session/queryClient';
import type { FakeNative } from '../../../shared/native/fake';
import { sharedRecordingPath } from '../share/shareLinks';
import { freshFrame } from '../../../test/frameState';
import { expectCalmScreen, inBoundary, UNREADABLE_ITEMS } from '../../../test/malformedAnswers';
import { API, startServiceServer } from '../../../test/serviceServer';
import { SharedRecordingScreen } from './components/SharedRecordingScreen';
import { formatSharedDate, readSharedRecording, type SharedRecording } from './utils/sharedRecording';

const { server, sent } = startServiceServer();
let native: FakeNative;

const RECORD: SharedRecording = {
  title: 'Design review',
  shared_by: 'Ana',
  duration: 3725,
  file_tags: 'Team;Review',
  audio_streaming_url: 'http://127.0.0.1:8787/files/a.wav',
  transcript_data: {
    segments: [
      [0, 2, 'Ana', 'We ship on Friday.'],
      [3, 5, 'Ben', 'I will write the notes.'],
    ],
    summary: 'Der Plan steht.',
    summary_en: 'The plan is set.',
    action_items: ['Notizen schreiben'],
    action_items_en: ['Write the notes'],
  },
  attachments: [
    { id: 1, url: 'https://files.example/board.png', content_type: 'image/png', file_name: 'board.png', timestamp_sec: 75 },
    { id: 2, file_name: 'lost.pdf' },
    { id: 3, url: 'javascript:alert(1)', content_type: 'application/pdf' },
  ],
};

beforeEach(() => {
  native = freshFrame({}, { commands: { 'opener.open_url': () => null } });
  signIn(personalUser);
});
afterEach(() => native.uninstall());

const renderShared = (path: string) => renderScreen(<SharedRecordingScreen />, { path: '/shared/:token', at: path });

function answer(record: object | null, status = 200) {
  server.use(http.get(`${API}/sharing/view/:token`, () => HttpResponse.json(status === 200 ? { data: record } : record, { status })));
}

describe('readSharedRecording', () => {
  it.each<[string, SharedRecording, Partial<ReturnType<typeof readSharedRecording>>]>([
    ['the top-level keys first', { transcript: [{ text: 'top' }], transcript_data: { segments: [{ text: 'inner' }] } }, { segments: [{ text: 'top' }] }],
    ['a transcript only inside transcript_data.transcript', { transcript_data: { transcript: [[0, 1, '', 'deep']] } }, { segments: [{ start: 0, end: 1, speaker: '', text: 'deep' }] }],
    ['a transcript that is no list', { transcript: 'words' }, { segments: [] }],
    ['null passing to the next key', { summary: null, transcript_data: { summary: 'Inner summary' }, file_url: 'u', audio_streaming_url: null }, { summary: 'Inner summary', audioUrl: 'u' }],
    ['"N/A" as no summary', { summary: 'N/A', action_items: ['a', 7, ''] }, { summary: null, actionItems: ['a'] }],
    ['English items that are no list', { action_items_en: 'x', summary_en: 'Hi' }, { englishActionItems: null, englishSummary: 'Hi' }],
    ['no title', { title: '' }, { title: 'Shared Recording', sharedBy: null, duration: 0, tags: [] }],
    ['one speaker and speakers that are no text', { transcript: [{ text: 'a', speaker: 'Ana' }, { text: 'b', speaker: 3 }, { text: 'c', speaker: 'Ana' }] }, { speakers: ['Ana'] }],
  ])('reads %s', (_case, record, expected) => expect(readSharedRecording(record)).toMatchObject(expected));

  it('keeps only attachments with an address', () => {
    expect(readSharedRecording(RECORD).shownAttachments.map((a) => a.id)).toEqual([1, 3]);
  });

  it.each([
    [undefined, '—'],
    ['', '—'],
    ['yesterday', 'yesterday'],
  ])('dates %j as %j', (value, text) => expect(formatSharedDate(value)).toBe(text));
});

describe('answers of every shape', () => {
  it.each([
    { name: 'no recording', body: { data: null }, shows: 'This share link is invalid or has expired.' },
    { name: 'a list', body: { data: [RECORD] }, shows: 'This share link is invalid or has expired.' },
    {
      name: 'every field of the wrong kind',
      body: {
        data: {
          title: { t: 1 }, shared_by: ['Ana'], created_at: { d: 1 }, duration: 'long', file_tags: 'Team;Team;Review', audio_streaming_url: 5,
          transcript: [...UNREADABLE_ITEMS, [0, 'x', { s: 1 }, 'Odd'], { text: 'Said', speaker: 'Ana' }, { text: 'Again', speaker: 'Ana' }],
          summary: { s: 1 }, action_items: 'Do it', summary_en: [], action_items_en: 'x', transcript_data: 'none',
          attachments: [null, 'a', { id: { i: 1 }, url: 'https://files.example/a.png', file_name: { n: 1 }, content_type: 3, timestamp_sec: 'x' }, { id: 1, url: 'https://files.example/a.png' }, { id: 1, url: 'https://files.example/a.png' }],
        },
      },
      shows: 'Review',
    },
  ])('$name', async ({ body, shows }) => {
    server.use(http.get(`${API}/sharing/view/:token`, () => HttpResponse.json(body)));
    renderScreen(inBoundary(<SharedRecordingScreen />), { path: '/shared/:token', at: '/shared/tok' });
    expect(await screen.findByText(shows)).toBeInTheDocument();
    expect(document.body).not.toHaveTextContent('[object Object]');
    expectCalmScreen(sent);
  });
});

describe('SharedRecordingScreen', () => {
  it('shows the shared recording read-only, with the English toggles sending nothing', async () => {
    answer(RECORD);
    const user = userEvent.setup();
    renderShared('/shared/tok1');
    expect(screen.getByText('Loading shared recording...')).toBeInTheDocument();
    const header = within((await screen.findByRole('heading', { name: 'Design review', level: 2 })).closest('section')!);
    expect(header.getByText('Shared by Ana')).toBeInTheDocument();
    expect(header.getByText('—')).toBeInTheDocument();
    expect(header.getByText('62:05')).toBeInTheDocument();
    expect(screen.getByTestId('total')).toHaveTextContent('62:05');
    expect(within(screen.getByRole('list', { name: 'Tags' })).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Team', 'Review']);
    expect(screen.queryByRole('button', { name: /delete/i })).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /regenerate/i })).not.toBeInTheDocument();
    const requests = sent.length;

    expect(screen.getByText('Der Plan steht.')).toBeInTheDocument();
    const [summaryToggle, itemsToggle] = screen.getAllByRole('button', { name: 'Translate to English' });
    await user.click(summaryToggle);
    expect(screen.getByText('The plan is set.')).toBeInTheDocument();
    await user.click(itemsToggle);
    expect(screen.getByText('Write the notes')).toBeInTheDocument();
    await user.click(itemsToggle);
    expect(screen.getByText('Notizen schreiben')).toBeInTheDocument();
    expect(sent).toHaveLength(requests);

    // Two speakers: the full transcript labels them.
    await user.click(screen.getByRole('button', { name: /View Full Transcript/ }));
    const full = screen.getByRole('dialog');
    expect(within(full).getByText('Ben')).toBeInTheDocument();
    await user.click(within(full).getByRole('button', { name: 'Close' }));

    const tiles = [screen.getByTitle('board.png'), screen.getByTitle('Attachment')];
    expect(screen.getByRole('heading', { name: 'Attachments' }).nextSibling).toHaveTextContent('2');
    expect(tiles[0]).toHaveAttribute('href', 'https://files.example/board.png');
    expect(within(tiles[0]).getByText('1:15')).toBeInTheDocument();
    expect(tiles[1]).not.toHaveAttribute('href');
    await user.click(tiles[0]);
    await user.click(tiles[1]);
    expect(native.callsOf('opener.open_url').map((call) => call.args)).toEqual([{ url: 'https://files.example/board.png' }]);

    // Before the audio's metadata a skip forward stays at the start.
    await user.click(screen.getByRole('button', { name: /forward/i }));
    expect(screen.getByTestId('position')).toHaveTextContent('0:00');
    // A newly loaded source keeps the chosen speed: loading resets the element's own rate.
    await user.click(screen.getByRole('button', { name: '1.5x' }));
    const audio = screen.getByTestId('shared-audio') as HTMLAudioElement;
    audio.playbackRate = 1;
    fireEvent.loadedMetadata(audio);
    expect(audio.playbackRate).toBe(1.5);

    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/$/);
  });

  it('hides speaker labels with one speaker and offers no translation without English texts', async () => {
    answer({ title: 'Solo', transcript: [[0, 1, 'Ana', 'Only me.']], summary: 'Sum' });
    const user = userEvent.setup();
    renderShared('/shared/solo');
    await user.click(await screen.findByRole('button', { name: /View Full Transcript/ }));
    expect(within(screen.getByRole('dialog')).queryByText('Ana')).not.toBeInTheDocument();
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('button', { name: 'Translate to English' })).not.toBeInTheDocument();
    expect(screen.queryByTestId('shared-audio')).not.toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'Attachments' })).not.toBeInTheDocument();
  });

  it.each([
    ["the service's words", { message: 'This recording was shared with specific people only.' }, 403, 'This recording was shared with specific people only.'],
    ['the fallback for an answer without a record', null, 200, 'This share link is invalid or has expired.'],
  ])('fails with %s and goes home', async (_case, body, status, text) => {
    answer(body, status);
    const user = userEvent.setup();
    renderShared('/shared/tok2');
    expect(await screen.findByText('Unable to Load')).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(sent.filter((s) => s.url.pathname.startsWith('/api/sharing/'))).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Go Home' }));
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/$/);
  });

  it('shows its error state when the web view went offline before it opened', async () => {
    server.use(http.get(`${API}/sharing/view/:token`, () => HttpResponse.error()));
    queryClient.mount(); // listens to the web view's network events, as the root's provider does
    try {
      window.dispatchEvent(new Event('offline'));
      renderShared('/shared/tok3');
      expect(await screen.findByText('Unable to Load')).toBeInTheDocument();
    } finally {
      queryClient.unmount();
    }
  });

  it('sends a token with a blank, "/" and "?" as one path segment', async () => {
    answer({ title: 'Odd' });
    renderShared(`/shared/${encodeURIComponent('a b/c?d')}`);
    expect(await screen.findByRole('heading', { name: 'Odd', level: 2 })).toBeInTheDocument();
    expect(sent.find((s) => s.url.pathname.startsWith('/api/sharing/'))!.url.pathname).toBe('/api/sharing/view/a%20b%2Fc%3Fd');
  });

  it.each(['.', '..'])('takes the token %j for an invalid link and asks the service nothing', async (token) => {
    renderShared(sharedRecordingPath(token));
    expect(await screen.findByText('This share link is invalid or has expired.')).toBeInTheDocument();
    expect(sent.filter((s) => s.url.pathname.startsWith('/api/sharing'))).toEqual([]);
  });

  it('starts each token with fresh toggles', async () => {
    answer(RECORD);
    let navigate!: NavigateFunction;
    function Navigator() {
      navigate = useNavigate();
      return null;
    }
    const user = userEvent.setup();
    render(
      <QueryClientProvider client={queryClient}>
        <MemoryRouter initialEntries={['/shared/one']}>
          <Navigator />
          <Routes>
            <Route path="/shared/:token" element={<SharedRecordingScreen />} />
          </Routes>
        </MemoryRouter>
      </QueryClientProvider>,
    );
    await user.click((await screen.findAllByRole('button', { name: 'Translate to English' }))[0]);
    expect(screen.getByText('The plan is set.')).toBeInTheDocument();
    await act(() => navigate('/shared/two'));
    expect(await screen.findByText('Der Plan steht.')).toBeInTheDocument();
    expect(screen.queryByText('The plan is set.')).not.toBeInTheDocument();
    fireEvent.click(screen.getAllByRole('button', { name: 'Translate to English' })[0]);
    expect(screen.getByText('The plan is set.')).toBeInTheDocument();
  });
});
