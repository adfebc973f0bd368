import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { renderScreen, signIn } from '../../account/testing/renderScreen';
import type { FakeNative } from '../../../shared/native/fake';
import { freshFrame } from '../../../test/frameState';
import { renderRoutes } from '../../../test/renderRoutes';
import { resetAuthStoreForTests } from '../../../shared/session/stores/useAuthStore';
import type { RecordingRecord } from '../records/records';
import { formatCardDuration, recordingTypeLabel } from '../records/recordingFormats';
import { enqueuePendingEntry } from '../../saving/parked/parkedQueue';
import { resetPendingSyncForTests } from '../../saving/parked/syncRun';
import type { PendingSyncEntry } from '../../saving/parked/parkedEntry';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { expectCalmScreen, inBoundary, UNREADABLE_ITEMS } from '../../../test/malformedAnswers';
import { API, startServiceServer } from '../../../test/serviceServer';
import { HistoryScreen } from './components/HistoryScreen';

const { server, sent } = startServiceServer();
const USER = { id: 7, name: 'Jo Demo', email: 'jo@zorpavello.test', tandc: true };
const FOLDER = '/home/user/Downloads/Zorpavello/7';
let native: FakeNative;
let fs: FakeFiles;

// The paging marker's observer, fired by the test as a scroll would.
let observed: { callback: IntersectionObserverCallback; element: Element } | null = null;
class FakeIntersectionObserver {
  constructor(private readonly callback: IntersectionObserverCallback) {}
  observe(element: Element) {
    observed = { callback: this.callback, element };
  }
  disconnect() {
    if (observed?.callback === this.callback) observed = null;
  }
  unobserve() {}
  takeRecords() {
    return [];
  }
}
const scrollToEnd = () =>
  act(async () => observed?.callback([{ isIntersecting: true, target: observed.element } as IntersectionObserverEntry], {} as IntersectionObserver));

beforeEach(() => {
  fs = fakeFiles();
  native = freshFrame({}, { commands: fs.commands });
  resetPendingSyncForTests();
  signIn(USER);
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  server.use(http.get(`${API}/table/user_data`, () => HttpResponse.json({ data: { data: USER } })));
});
afterEach(() => {
  cleanup(); // before the stores are reset under a mounted screen
  resetPendingSyncForTests();
  native.uninstall();
  vi.unstubAllGlobals();
});

const service = (id: string, fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id, file_name: `Meeting ${id}`, file_tags: 'Team;Weekly', created_at: '2026-03-04T10:00:00Z', duration: 75,
  file_location: 's3', target_cloud_provider: 's3', recording_type: 'live', ...fields,
});
const local = (id: string, fields: Partial<RecordingRecord> = {}) =>
  service(id, { file_location: 'local', file_url: `${FOLDER}/${id}/recording.wav`, transcript_location: `${FOLDER}/${id}/transcript.json`, ...fields });
const parkedEntry = (id: string): PendingSyncEntry => ({
  id, userId: 7, kind: 'register-local', title: `Parked ${id}`, tags: ['Offline'], audioPath: `${FOLDER}/${id}/recording.wav`,
  audioFileName: 'recording.wav', transcriptPath: `${FOLDER}/${id}/transcript.json`, durationSeconds: 12, language: 'english',
  recordingType: 'live', createdAt: '2026-03-05T10:00:00Z', attachments: [], attempts: 0, lastError: null,
});
const filesOf = (id: string) => {
  fs.files.set(`${FOLDER}/${id}/recording.wav`, new Uint8Array([1, 2, 3]));
  fs.files.set(`${FOLDER}/${id}/transcript.json`, new TextEncoder().encode('{"segments":[]}'));
};

/** Pages of the service: page n answers pages[n - 1]; total is what the service reports. */
function servePages(pages: RecordingRecord[][], total = pages.flat().length) {
  server.use(
    http.get(`${API}/database/recordings`, ({ request }) => {
      const page = Number(new URL(request.url).searchParams.get('page'));
      return HttpResponse.json({
        data: { items: pages[page - 1] ?? [], pagination: { current_page: page, has_next: page < pages.length, total_items: total } },
      });
    }),
  );
}
const pageRequests = () =>
  sent.filter((s) => s.url.pathname === '/api/database/recordings').map((s) => `${s.url.searchParams.get('page')}/${s.url.searchParams.get('limit')}`);

async function renderHistory() {
  renderScreen(<HistoryScreen />, { path: '/history' });
  await screen.findByText(/^\d+ recordings?$/);
  return userEvent.setup();
}
const cardTitles = () => within(screen.queryByRole('list', { name: 'Recordings' }) ?? document.createElement('ul')).queryAllByRole('listitem').map((item) => within(item).getAllByRole('button')[0].textContent);

describe('the list', () => {
  it.each([
    {
      name: 'a parked recording the service already lists shows once, as the service record',
      pages: [[service('a'), service('p1')]], parked: ['p1', 'p2'], search: '',
      titles: ['Parked p2', 'Meeting a', 'Meeting p1'], count: '3 recordings',
    },
    {
      name: 'a local recording without its transcript here is neither shown nor counted',
      pages: [[local('here'), local('elsewhere'), local('outside', { transcript_location: `${FOLDER}/outside/../here/transcript.json` })]], parked: [], search: '',
      titles: ['Meeting here'], count: '1 recording',
    },
    {
      name: 'a search matches the middle of a tag, counts what it shows and loads no page',
      pages: [[service('a', { file_tags: 'Planning' }), service('b', { file_tags: ['Review'] })], [service('c', { file_tags: 'Planning' })]], parked: [], search: 'LANN',
      titles: ['Meeting a'], count: '1 recording',
    },
    {
      name: 'a search that matches nothing',
      pages: [[service('a')]], parked: ['p1'], search: 'zzz',
      titles: [], count: '0 recordings',
    },
  ])('$name', async ({ pages, parked, search, titles, count }) => {
    servePages(pages);
    filesOf('here');
    for (const id of parked) await enqueuePendingEntry(parkedEntry(id));
    const user = await renderHistory();
    if (search) {
      await user.type(screen.getByRole('searchbox', { name: 'Search recordings or tags' }), search);
      await scrollToEnd();
    }
    await waitFor(() => expect(cardTitles()).toEqual(titles));
    expect(screen.getByText(/^\d+ recordings?$/)).toHaveTextContent(count);
    if (titles.length === 0) {
      expect(screen.getByText('No results found')).toBeInTheDocument();
      expect(screen.getByText('Try adjusting your search')).toBeInTheDocument();
    }
    expect(pageRequests()).toEqual(['1/20']);
  });

  it('shows a card with place, type chip, three tags and "…", and opens the details', async () => {
    servePages([[service('a', { file_tags: 'One;;Two;Three;Four;Five', recording_type: undefined, duration: undefined, created_at: undefined })]]);
    await enqueuePendingEntry(parkedEntry('p1'));
    const user = await renderHistory();
    const [parkedCard, card] = screen.getAllByRole('listitem');
    expect(parkedCard).toHaveTextContent('Waiting to sync');
    expect(card).toHaveTextContent('—0sOrg StorageLive RecordedOneTwoThree…');
    await user.click(within(card).getByText('Live Recorded'));
    expect(screen.getByTestId('location')).toHaveTextContent('/recordings/a');
    expect(sent.filter((s) => s.url.pathname === '/api/table/user_data')).toHaveLength(1);
  });

  it('is routed at "/history" for signed-in users only', async () => {
    servePages([[service('a')]]);
    const view = await renderRoutes('/history');
    expect(await screen.findByRole('heading', { name: 'My Recordings' })).toBeInTheDocument();
    expect(await screen.findByText('1 recording')).toBeInTheDocument();
    view.unmount();
    resetAuthStoreForTests();
    signIn(null, null as unknown as string);
    await renderRoutes('/history');
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/login'));
  });

  it('fetches the next page when the marker comes into view, showing "Loading more…"', async () => {
    const first = Array.from({ length: 20 }, (_, i) => service(`a${i}`));
    // The second page waits until the test has seen it loading, however slow the machine.
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    server.use(
      http.get(`${API}/database/recordings`, async ({ request }) => {
        const page = Number(new URL(request.url).searchParams.get('page'));
        if (page === 2) await released;
        return HttpResponse.json({
          data: { items: page === 1 ? first : [service('b0')], pagination: { current_page: page, has_next: page === 1, total_items: 21 } },
        });
      }),
    );
    await renderHistory();
    expect(screen.getByText('21 recordings')).toBeInTheDocument();
    await scrollToEnd();
    expect(await screen.findByText('Loading more…')).toBeInTheDocument();
    release();
    await waitFor(() => expect(cardTitles()).toHaveLength(21));
    expect(screen.queryByText('Loading more…')).not.toBeInTheDocument();
    expect(observed).toBeNull(); // no next page: nothing watched
    expect(pageRequests()).toEqual(['1/20', '2/20']);
  });

  it('says it could not load, or shows the parked recordings under the offline note', async () => {
    server.use(http.get(`${API}/database/recordings`, () => HttpResponse.error()));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderScreen(<HistoryScreen />, { path: '/history' });
    await act(() => vi.advanceTimersByTimeAsync(8_000)); // the cache's three retries
    expect(await screen.findByText('Could not load recordings.')).toBeInTheDocument();

    await act(async () => {
      await enqueuePendingEntry(parkedEntry('p1'));
      await enqueuePendingEntry(parkedEntry('p2'));
    });
    expect(screen.getByText("Couldn't reach your account — showing recordings saved on this device.")).toBeInTheDocument();
    expect(cardTitles()).toEqual(['Parked p2', 'Parked p1']);
    expect(screen.getAllByText('Waiting to sync')).toHaveLength(2);
    expect(screen.getByText('2 recordings')).toBeInTheDocument();
    vi.useRealTimers();
  });

  it('shows the parked recordings at once when the web view is offline', async () => {
    server.use(http.get(`${API}/database/recordings`, () => HttpResponse.error()));
    await enqueuePendingEntry(parkedEntry('p1'));
    await enqueuePendingEntry(parkedEntry('p2'));
    renderScreen(<HistoryScreen />, { path: '/history' });
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(await screen.findByText("Couldn't reach your account — showing recordings saved on this device.")).toBeInTheDocument();
    expect(cardTitles()).toEqual(['Parked p2', 'Parked p1']);
    expect(screen.getByText('2 recordings')).toBeInTheDocument();
  });

  it('shows the recordings on this computer while the first page of the service is still on its way', async () => {
    let answer: () => void = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    server.use(
      http.get(`${API}/database/recordings`, async () => {
        await answered;
        return HttpResponse.json({ data: { items: [service('a')], pagination: { current_page: 1, has_next: false, total_items: 1 } } });
      }),
    );
    await enqueuePendingEntry(parkedEntry('p1'));
    renderScreen(<HistoryScreen />, { path: '/history' });
    expect(await screen.findByText("Loading your account's recordings…")).toHaveAttribute('role', 'status');
    expect(cardTitles()).toEqual(['Parked p1']);
    answer();
    await waitFor(() => expect(cardTitles()).toEqual(['Parked p1', 'Meeting a']));
    expect(screen.queryByText("Loading your account's recordings…")).not.toBeInTheDocument();
  });

  it('says how many a search found in a status line', async () => {
    servePages([[service('a', { file_tags: 'Planning' }), service('b')]]);
    const user = await renderHistory();
    const count = screen.getByText('2 recordings');
    expect(count).toHaveAttribute('role', 'status');
    await user.type(screen.getByRole('searchbox', { name: 'Search recordings or tags' }), 'plan');
    expect(count).toHaveTextContent('1 recording');
    await user.type(screen.getByRole('searchbox'), 'zzz');
    expect(count).toHaveTextContent('0 recordings');
  });

  it('offers the first recording when there is none', async () => {
    servePages([[]]);
    await renderHistory();
    expect(screen.getByText('No recordings yet')).toBeInTheDocument();
    expect(screen.getByText('Start recording your first meeting')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Start Recording' })).toBeInTheDocument();
  });
});

describe('answers of every shape', () => {
  const page = (items: unknown, pagination: unknown = { current_page: 1, has_next: false, total_items: 1 }) => ({ data: { items, pagination } });
  it.each([
    { name: 'no page at all', bodies: [{ data: null }], titles: [], line: 'Could not load recordings.' },
    { name: 'a page that is a list', bodies: [{ data: [service('a')] }], titles: [], line: 'No recordings yet' },
    {
      name: 'unreadable items, fields of the wrong kind and a repeated id',
      bodies: [page([...UNREADABLE_ITEMS, service('a'), { ...service('b'), file_name: { x: 1 }, created_at: 5, duration: 'long', file_tags: 3, upload_locations: [null] }, service('a', { file_name: 'Again' })], { total_items: 3 })],
      titles: ['Meeting a', ''], line: '3 recordings',
    },
    { name: 'items that are not a list', bodies: [page({ a: service('a') }, {})], titles: [], line: '0 recordings' },
    {
      name: 'page and total sent as text',
      bodies: [page([service('a')], { current_page: '1', has_next: true, total_items: '5' }), page([service('b')], { current_page: '2', has_next: false, total_items: '5' })],
      titles: ['Meeting a', 'Meeting b'], line: '5 recordings', pages: ['1/20', '2/20'],
    },
    {
      name: 'a recording listed again on the next page',
      bodies: [page([service('a')], { current_page: 1, has_next: true, total_items: 2 }), page([service('a'), service('b')], { current_page: 2, has_next: false, total_items: 2 })],
      titles: ['Meeting a', 'Meeting b'], line: '2 recordings', pages: ['1/20', '2/20'],
    },
    {
      name: 'no page number and a total that is no number',
      bodies: [page([service('a')], { has_next: true, total_items: 'many' }), page([service('b')], null)],
      titles: ['Meeting a', 'Meeting b'], line: '2 recordings', pages: ['1/20', '2/20'],
    },
  ])('$name', async ({ bodies, titles, line, pages = ['1/20'] }) => {
    server.use(
      http.get(`${API}/database/recordings`, ({ request }) =>
        HttpResponse.json(bodies[Number(new URL(request.url).searchParams.get('page')) - 1] as object),
      ),
    );
    renderScreen(inBoundary(<HistoryScreen />), { path: '/history' });
    await waitFor(() => expect(pageRequests()).toEqual(['1/20']));
    await waitFor(() => expect(screen.queryByRole('status', { name: 'Loading recordings' })).not.toBeInTheDocument());
    await scrollToEnd();
    await waitFor(() => expect(cardTitles()).toEqual(titles));
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(pageRequests()).toEqual(pages);
    expectCalmScreen(sent);
  });
});

describe('the "More" menu', () => {
  it('opens a section in the quick view, or the details of a parked recording at that section', async () => {
    servePages([[service('a')]]);
    server.use(
      http.get(`${API}/database/recording/a`, () => HttpResponse.json({ data: service('a') })),
      http.get(`${API}/database/recording/a/platform-s3-access`, () => HttpResponse.json({ data: { transcript_data: { segments: [], summary: 'Sum A' } } })),
    );
    await enqueuePendingEntry(parkedEntry('p1'));
    const user = await renderHistory();
    const card = screen.getAllByRole('listitem')[1];
    await user.click(within(card).getByRole('button', { name: 'More' }));
    await user.click(within(card).getByRole('menuitem', { name: 'Summary' }));
    const view = screen.getByRole('dialog', { name: 'Meeting a' });
    expect(await within(view).findByText('Sum A')).toBeInTheDocument();
    expect(screen.getByTestId('location')).toHaveTextContent('/history');
    await user.click(within(view).getByRole('button', { name: 'Meeting a' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByTestId('location')).toHaveTextContent('/recordings/a');
  });

  it('gives the focus back to "More" when its menu or the quick view it opened closes', async () => {
    servePages([[service('a')]]);
    server.use(
      http.get(`${API}/database/recording/a`, () => HttpResponse.json({ data: service('a') })),
      http.get(`${API}/database/recording/a/platform-s3-access`, () => HttpResponse.json({ data: { transcript_data: { segments: [] } } })),
    );
    const user = await renderHistory();
    const more = within(screen.getByRole('listitem')).getByRole('button', { name: 'More' });
    more.focus();
    await user.keyboard('{Enter}');
    expect(screen.getByRole('menuitem', { name: 'Summary' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(more).toHaveFocus();

    await user.keyboard('{ArrowDown}{Enter}');
    const view = screen.getByRole('dialog', { name: 'Meeting a' });
    expect(view).toContainElement(document.activeElement as HTMLElement);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(more).toHaveFocus();
  });

  it('sends a parked recording to its details at the section', async () => {
    servePages([[]]);
    await enqueuePendingEntry(parkedEntry('p1'));
    const user = await renderHistory();
    const card = screen.getByRole('listitem');
    await user.click(within(card).getByRole('button', { name: 'More' }));
    await user.click(within(card).getByRole('menuitem', { name: 'Transcript' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByTestId('location')).toHaveTextContent('/recordings/p1?section=transcript');
  });

  it('opens the share dialog for a card, marking deleted audio', async () => {
    servePages([[service('a', { is_audio_file_deleted: true })]]);
    server.use(http.get(`${API}/sharing/recording/a`, () => HttpResponse.json({ data: null })));
    const user = await renderHistory();
    await user.click(within(screen.getByRole('listitem')).getByRole('button', { name: 'Share' }));
    const dialog = screen.getByRole('dialog', { name: 'Share Recording' });
    expect(within(dialog).getByText('Audio file deleted')).toBeInTheDocument();
    expect(screen.getByTestId('location')).toHaveTextContent('/history');
    await user.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('deleting', () => {
  const confirm = async (user: ReturnType<typeof userEvent.setup>, card: HTMLElement) => {
    await user.click(within(card).getByRole('button', { name: 'More' }));
    await user.click(within(card).getByRole('menuitem', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete Recording' });
    expect(dialog).toHaveTextContent(`Are you sure you want to delete "${within(card).getAllByRole('button')[0].textContent}"? This action cannot be undone.`);
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
  };

  it('removes a parked recording and its files without a request', async () => {
    servePages([[]]);
    filesOf('p1');
    await enqueuePendingEntry(parkedEntry('p1'));
    const user = await renderHistory();
    await confirm(user, screen.getByRole('listitem'));
    await waitFor(() => expect(cardTitles()).toEqual([]));
    expect(fs.files.has(`${FOLDER}/p1/recording.wav`)).toBe(false);
    expect(fs.files.has(`${FOLDER}/p1/transcript.json`)).toBe(false);
    expect(sent.filter((s) => s.method === 'DELETE')).toEqual([]);
  });

  it('sends one delete however often Delete is pressed while it runs', async () => {
    servePages([[service('a')]]);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    server.use(
      http.delete(`${API}/database/recording/a`, async () => {
        await held;
        return HttpResponse.json({ data: null });
      }),
    );
    const user = await renderHistory();
    await confirm(user, screen.getAllByRole('listitem')[0]);
    const again = within(screen.getByRole('dialog', { name: 'Delete Recording' })).getByRole('button', { name: 'Delete' });
    fireEvent.click(again);
    fireEvent.click(again);
    release();
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(sent.filter((s) => s.method === 'DELETE')).toHaveLength(1);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('deletes a service record and reloads; a failure keeps the record and shows the error', async () => {
    let items = [service('a'), service('b')];
    server.use(
      http.get(`${API}/database/recordings`, () =>
        HttpResponse.json({ data: { items, pagination: { current_page: 1, has_next: false, total_items: items.length } } })),
      http.delete(`${API}/database/recording/a`, () => {
        items = items.filter((r) => r.id !== 'a');
        return HttpResponse.json({ data: null });
      }),
      http.delete(`${API}/database/recording/b`, () => HttpResponse.json({ details: 'Recording is locked' }, { status: 409 })),
    );
    const user = await renderHistory();
    await confirm(user, screen.getAllByRole('listitem')[0]);
    await waitFor(() => expect(cardTitles()).toEqual(['Meeting b']));
    expect(screen.getByText('1 recording')).toBeInTheDocument();

    await confirm(user, screen.getAllByRole('listitem')[0]);
    expect(await screen.findByRole('alert')).toHaveTextContent('Recording is locked');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(cardTitles()).toEqual(['Meeting b']);
  });
});

it.each([
  [0, '0s'],
  [45, '45s'],
  [59.6, '1m 00s'],
  [60, '1m 00s'],
  [75.4, '1m 15s'],
  [119.6, '2m 00s'],
])('formatCardDuration(%d) reads %s', (seconds, text) => expect(formatCardDuration(seconds)).toBe(text));

it.each([
  ['live', 'Live Recorded'],
  ['pre-recorded', 'Pre Recorded'],
  [undefined, 'Live Recorded'],
  ['other', 'Live Recorded'],
])('the type %s reads %s', (type, label) => expect(recordingTypeLabel(type)).toBe(label));
