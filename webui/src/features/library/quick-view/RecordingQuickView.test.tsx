import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { queryClient } from '../../../shared/session/queryClient';
import { resetAuthStoreForTests, useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import type { RecordingRecord, TranscriptData } from '../records/records';
import type { QuickViewSection } from '../records/locations';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { expectCalmScreen, inBoundary, UNREADABLE_ITEMS } from '../../../test/malformedAnswers';
import { API, startServiceServer } from '../../../test/serviceServer';
import { RecordingQuickView } from './components/RecordingQuickView';
import { formatSegmentTime, transcriptFileText } from './utils/transcriptText';

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/7/l1';
let native: FakeNative;
let fs: FakeFiles;
let saveAnswer: string | null;

beforeEach(() => {
  fs = fakeFiles();
  saveAnswer = '/home/user/Documents/t.txt';
  native = installFakeNative({ commands: { ...fs.commands, 'dialog.save': () => saveAnswer } });
  resetAuthStoreForTests();
  useAuthStore.setState({ token: 't', user: { id: 7, name: 'Jo' }, hydrated: true });
  queryClient.clear();
});
afterEach(() => {
  cleanup();
  native.uninstall();
});

const cloud = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'c1', file_name: 'Plan: Q3', file_location: 's3', target_cloud_provider: 's3', transcript_location: 's3:t/c1.json',
  created_at: '2026-03-04T10:00:00Z', language: 'french', ...fields,
});
const CONTENT: TranscriptData = {
  segments: [[65.9, 70, 'Ann', 'We ship Friday.'], { text: 'No time, no name' }],
  summary: '## Plan\n**Ship** it',
  action_items: ['Send notes', 42 as unknown as string, null as unknown as string],
};
function serve(record: RecordingRecord, content: TranscriptData | null = CONTENT) {
  server.use(
    http.get(`${API}/database/recording/${record.id}`, () => HttpResponse.json({ data: record })),
    http.get(`${API}/database/recording/${record.id}/platform-s3-access`, () => HttpResponse.json({ data: { audio_url: null, transcript_data: content } })),
  );
}

function renderView(section: QuickViewSection = 'summary', id = 'c1') {
  const onClose = vi.fn();
  const onOpenFull = vi.fn();
  render(
    <QueryClientProvider client={queryClient}>
      {inBoundary(<RecordingQuickView recordingId={id} initialSection={section} onClose={onClose} onOpenFull={onOpenFull} />)}
    </QueryClientProvider>,
  );
  return { onClose, onOpenFull, user: userEvent.setup() };
}
const loaded = (title: string) => screen.findByRole('button', { name: title });
const bodies = (path: string) => Promise.all(sent.filter((s) => s.url.pathname === `/api${path}`).map((s) => s.request.clone().json()));

it.each([
  [65.9, '1:05'],
  [3600, '60:00'],
  [0, '0:00'],
  [undefined, undefined],
])('formatSegmentTime(%s) reads %s', (seconds, text) => expect(formatSegmentTime(seconds)).toBe(text));

it('writes the transcript file a line per segment under the recording and its date', () => {
  const text = transcriptFileText(cloud(), [
    { text: 'We ship Friday.', start: 65.9, speaker: 'Ann' },
    { text: 'Untimed', speaker: 'Bo' },
    { text: 'Bare' },
  ]);
  expect(text).toBe(`Recording: Plan: Q3\nDate: ${new Date('2026-03-04T10:00:00Z').toLocaleDateString()}\n\nAnn [1:05]: We ship Friday.\nBo : Untimed\n: Bare\n`);
  expect(transcriptFileText(undefined, [])).toBe('Recording: \nDate: \n\n');
});

describe('showing a recording', () => {
  it('starts on its section; the summary rendered as the details card renders it, and only the texts of the action items', async () => {
    serve(cloud());
    const { user } = renderView('summary');
    await loaded('Plan: Q3');
    expect(screen.getByRole('tab', { name: 'Summary' })).toHaveAttribute('aria-selected', 'true');
    await waitFor(() => expect(screen.getByRole('tabpanel')).toHaveTextContent(/^RegeneratePlanShip it$/));
    expect(within(screen.getByRole('tabpanel')).getByText('Ship').tagName).toBe('STRONG');

    await user.click(screen.getByRole('tab', { name: 'Action Items' }));
    expect(within(screen.getByRole('tabpanel')).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Send notes']);
    await user.click(screen.getByRole('tab', { name: 'Speakers' }));
    expect(within(screen.getByRole('tabpanel')).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Ann']);
    await user.click(screen.getByRole('tab', { name: 'Transcript' }));
    expect(within(screen.getByRole('tabpanel')).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['1:05AnnWe ship Friday.', 'No time, no name']);
    expect(sent.filter((s) => s.url.pathname.endsWith('/platform-s3-access'))).toHaveLength(1);
  });

  it('its tabs are one stop: the arrows, Home and End choose a section, whose panel they name', async () => {
    serve(cloud());
    server.use(http.post(`${API}/agent/create-vector-db`, () => HttpResponse.json({ data: { collection_name: 'c' } })));
    const { user } = renderView('summary');
    await loaded('Plan: Q3');
    const tab = (name: string) => screen.getByRole('tab', { name });
    tab('Summary').focus();
    expect(screen.getAllByRole('tab').filter((each) => each.tabIndex === 0)).toEqual([tab('Summary')]);
    for (const [key, name] of [
      ['{ArrowRight}', 'Action Items'],
      ['{ArrowLeft}', 'Summary'],
      ['{ArrowLeft}', 'Ask Tavik'],
      ['{Home}', 'Summary'],
      ['{End}', 'Ask Tavik'],
      ['{ArrowRight}', 'Summary'],
    ]) {
      await user.keyboard(key);
      expect(tab(name)).toHaveFocus();
      expect(tab(name)).toHaveAttribute('aria-selected', 'true');
      expect(tab(name)).toHaveAttribute('aria-controls', screen.getByRole('tabpanel').id);
      expect(screen.getByRole('tabpanel', { name })).toBeInTheDocument();
    }
    // From the selected tab, Tab goes to the panel itself, which scrolls by keyboard.
    await user.tab();
    expect(screen.getByRole('tabpanel')).toHaveFocus();
  });

  it('shows its empty texts without speakers or content', async () => {
    serve(cloud(), { segments: [{ text: 'Hi', start: 1 }], summary: null, action_items: null });
    const { user } = renderView('speakers');
    await loaded('Plan: Q3');
    await waitFor(() => expect(screen.getByText('This transcript has no speaker labels.')).toBeInTheDocument());
    expect(screen.getByRole('button', { name: 'Rename' })).toBeDisabled();
    await user.click(screen.getByRole('tab', { name: 'Summary' }));
    expect(screen.getByText('No summary yet.')).toBeInTheDocument();
    await user.click(screen.getByRole('tab', { name: 'Action Items' }));
    expect(screen.getByText('No action items for this recording.')).toBeInTheDocument();
    await user.click(screen.getByRole('tab', { name: 'Transcript' }));
    expect(within(screen.getByRole('tabpanel')).getByRole('listitem')).toHaveTextContent(/^0:01Hi$/);
  });

  it('opened on "Ask Tavik" starts with the chat open', async () => {
    serve(cloud());
    server.use(http.post(`${API}/agent/create-vector-db`, () => HttpResponse.json({ data: { collection_name: 'c' } })));
    renderView('ask-tavik');
    expect(await screen.findByRole('textbox', { name: 'Ask a question…' })).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'Ask Tavik' })).toHaveAttribute('aria-selected', 'true');
  });

  it('reads a local recording from its transcript file, not the service', async () => {
    const record: RecordingRecord = { id: 'l1', file_name: 'Local take', file_location: 'local', file_url: `${FOLDER}/recording.wav`, transcript_location: `${FOLDER}/transcript.json` };
    server.use(http.get(`${API}/database/recording/l1`, () => HttpResponse.json({ data: record })));
    fs.files.set(`${FOLDER}/transcript.json`, new TextEncoder().encode(JSON.stringify({ segments: [{ text: 'From the file', start: 2 }], summary: 'Local sum' })));
    const { user } = renderView('transcript', 'l1');
    expect(await screen.findByText('From the file')).toBeInTheDocument();
    await user.click(screen.getByRole('tab', { name: 'Summary' }));
    expect(screen.getByText('Local sum')).toBeInTheDocument();
    expect(sent.filter((s) => s.url.pathname.includes('platform-s3-access'))).toEqual([]);
  });

  it('closes on Escape after a click on its text', async () => {
    serve(cloud());
    const { user, onClose } = renderView('summary');
    await loaded('Plan: Q3');
    await user.click(await screen.findByText('Plan'));
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('opens the full recording from its title, closing first', async () => {
    serve(cloud());
    const { user, onClose, onOpenFull } = renderView();
    await user.click(await loaded('Plan: Q3'));
    expect(onClose).toHaveBeenCalledBefore(onOpenFull);
    expect(onOpenFull).toHaveBeenCalledOnce();
  });
});

describe('answers of every shape', () => {
  const odd = { file_name: { text: 'x' }, created_at: 12, language: ['fr'], duration: 'long', file_tags: { a: 1 }, transcript_location: 5 };
  it.each([
    { name: 'no record', record: null, content: CONTENT, title: 'Recording', items: [] },
    { name: 'a record with fields of the wrong kind', record: { ...cloud(), ...odd }, content: CONTENT, title: 'Recording', items: ['1:05AnnWe ship Friday.', 'No time, no name'] },
    {
      name: 'segments, summary and items of the wrong kind',
      record: cloud(),
      content: { segments: [...UNREADABLE_ITEMS, [1, '2', { s: 1 }, 'Odd times'], { text: 'Odd speaker', speaker: { n: 1 }, start: 'x' }], summary: { a: 1 }, action_items: 'Send' },
      title: 'Plan: Q3',
      items: [...UNREADABLE_ITEMS.map(() => ''), '0:01Odd times', 'Odd speaker'],
    },
    { name: 'content that is text', record: cloud(), content: 'transcript', title: 'Plan: Q3', items: [] },
    { name: 'transcript data that is a list', record: cloud(), content: [CONTENT], title: 'Plan: Q3', items: [] },
  ])('$name', async ({ record, content, title, items }) => {
    server.use(
      http.get(`${API}/database/recording/c1`, () => HttpResponse.json({ data: record })),
      http.get(`${API}/database/recording/c1/platform-s3-access`, () =>
        HttpResponse.json({ data: typeof content === 'string' ? content : { audio_url: { u: 1 }, transcript_data: content } }),
      ),
    );
    const { user } = renderView('transcript');
    await loaded(title);
    if (record) await waitFor(() => expect(sent.some((s) => s.url.pathname.endsWith('/platform-s3-access'))).toBe(true));
    const panel = () => within(screen.getByRole('tabpanel'));
    if (items.length > 0) await waitFor(() => expect(panel().getAllByRole('listitem').map((li) => li.textContent)).toEqual(items));
    else await waitFor(() => expect(panel().getByText('No transcript available.')).toBeInTheDocument());
    for (const tab of ['Summary', 'Action Items', 'Speakers']) await user.click(screen.getByRole('tab', { name: tab }));
    expectCalmScreen(sent);
  });
});

describe('changing it', () => {
  it('regenerates the summary with the record’s language and stores it, then reloads', async () => {
    serve(cloud());
    server.use(
      http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ data: { summary: 'Fresh', action_items: ['A'] } })),
      http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({ data: null })),
    );
    const { user } = renderView('summary');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Regenerate' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: 'Regenerate' }));
    await waitFor(() => expect(sent.filter((s) => s.url.pathname.endsWith('/platform-s3-access'))).toHaveLength(2));
    expect(await bodies('/agent/generate-summary')).toEqual([{ transcript_text: 'Ann: We ship Friday.\nNo time, no name', language: 'french' }]);
    expect(await bodies('/database/update/transcript-content')).toEqual([
      { transcript_location: 's3:t/c1.json', recording_id: 'c1', summary: 'Fresh', action_items: ['A'] },
    ]);
  });

  it.each([
    ['no stored transcript', cloud({ transcript_location: undefined }), 'This recording has no stored transcript to update.'],
  ])('sends nothing with %s', async (_name, record, text) => {
    serve(record);
    const { user } = renderView('actions');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Regenerate' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: 'Regenerate' }));
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(sent.filter((s) => s.method === 'POST')).toEqual([]);
  });

  it('keeps the regenerate buttons disabled without a transcript', async () => {
    serve(cloud(), { segments: [] });
    renderView('summary');
    await loaded('Plan: Q3');
    expect(screen.getByRole('button', { name: 'Regenerate' })).toBeDisabled();
  });

  it("shows a failed regeneration with the client's error text", async () => {
    serve(cloud());
    server.use(http.post(`${API}/agent/generate-action-items`, () => HttpResponse.json({}, { status: 500 })));
    const { user } = renderView('actions');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Regenerate' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: 'Regenerate' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Request failed with status code 500');
  });

  it('renames a speaker; a failure keeps the editor open with the message', async () => {
    serve(cloud());
    let fail = true;
    server.use(http.post(`${API}/database/update/transcript-speaker`, () => (fail ? HttpResponse.json({ details: 'Locked' }, { status: 409 }) : HttpResponse.json({ data: null }))));
    const { user } = renderView('speakers');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Rename' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    const editor = screen.getByRole('dialog', { name: 'Edit Speakers' });
    await user.clear(within(editor).getByRole('textbox', { name: 'Ann' }));
    await user.type(within(editor).getByRole('textbox', { name: 'Ann' }), 'Annie');
    await user.click(within(editor).getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Locked');
    expect(screen.getByRole('dialog', { name: 'Edit Speakers' })).toBeInTheDocument();

    fail = false;
    await user.click(within(editor).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Edit Speakers' })).not.toBeInTheDocument());
    expect((await bodies('/database/update/transcript-speaker')).at(-1)).toEqual({
      transcript_location: 's3:t/c1.json', speaker_mappings: { Ann: 'Annie' }, recording_id: 'c1',
    });
  });

  it('saves the transcript as text under its default name, and nothing when cancelled', async () => {
    serve(cloud());
    const { user } = renderView('transcript');
    const download = await screen.findByRole('button', { name: 'Download transcript' });
    saveAnswer = null;
    await user.click(download);
    await waitFor(() => expect(native.callsOf('dialog.save')).toHaveLength(1));
    expect(native.callsOf('dialog.save')[0].args).toEqual({ title: null, default_path: 'Transcript_Plan__Q3.txt', filters: [{ name: 'Text', extensions: ['txt'] }] });
    expect(fs.files.has('/home/user/Documents/t.txt')).toBe(false);

    saveAnswer = '/home/user/Documents/t.txt';
    await user.click(download);
    await waitFor(() => expect(fs.text('/home/user/Documents/t.txt')).toContain('Ann [1:05]: We ship Friday.\n: No time, no name\n'));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('shows no download button on the transcript tab without segments', async () => {
    serve(cloud(), { segments: [] });
    renderView('transcript');
    await loaded('Plan: Q3');
    await waitFor(() => expect(screen.getByText('No transcript available.')).toBeInTheDocument());
    expect(screen.queryByRole('button', { name: 'Download transcript' })).not.toBeInTheDocument();
  });
});
