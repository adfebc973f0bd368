import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { useState } from 'react';
import { queryClient } from '../../../shared/session/queryClient';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { normalizeTranscript, type RecordingRecord } from '../records/records';
import { ActionItemsCard } from '../cards/ActionItemsCard';
import { meaningfulActionItems, meaningfulSummary } from '../cards/contentFilters';
import { SummaryCard } from '../cards/SummaryCard';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { API, startServiceServer } from '../../../test/serviceServer';
import { RefinementBanner, RefinementResultDialog } from './components/RefinementBanner';
import { useContentActions } from './hooks/useContentActions';
import { useRefinementRuns } from './stores/useRefinementRuns';
import { MAX_MISSED_POLLS, REFINE_FAILED_TEXT } from './utils/refineRecording';

const shellFetch = vi.hoisted(() => vi.fn());
vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: shellFetch }));

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/u1/rec-1';
const TRANSCRIPT = `${FOLDER}/transcript.json`;
const CONTENT_KEY = ['recordings', 'content', 'local', 'rec-1'];
let native: FakeNative;
let fs: FakeFiles;

beforeEach(async () => {
  const { shellFetchPassThrough } = await import('../../../test/shellFetch');
  shellFetch.mockReset();
  shellFetch.mockImplementation(shellFetchPassThrough);
  fs = fakeFiles();
  native = installFakeNative({ commands: fs.commands });
  useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } });
  useRefinementRuns.setState({ runs: {} });
  queryClient.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  useAuthStore.setState({ token: null, user: null });
  native.uninstall();
});

const cloudRecord: RecordingRecord = { id: 'rec-1', file_name: 'Reunión', file_location: 'platform', transcript_location: 's3://t/rec-1.json' };
const localRecord: RecordingRecord = {
  id: 'rec-1',
  file_name: 'Reunión',
  file_location: 'local',
  file_url: `${FOLDER}/recording.wav`,
  transcript_location: TRANSCRIPT,
};

interface Content {
  segments?: unknown;
  summary?: unknown;
  action_items?: unknown;
  original_language?: string | null;
}

const spanish: Content = {
  segments: [{ text: 'Hola', start: 0, end: 1, speaker: 'A' }, [1, 2, 'B', 'Adiós']],
  summary: 'Resumen',
  action_items: ['Llamar'],
  original_language: 'spanish',
};

// The screen's part these actions need: its derived values, its error banner and its reload.
function Screen({ record, content }: { record: RecordingRecord; content: Content }) {
  const [error, setError] = useState<string | null>(null);
  const actions = useContentActions({
    record,
    audioUrl: `${API}/files/rec-1.wav`,
    segments: normalizeTranscript(content.segments),
    summary: meaningfulSummary(content.summary),
    actionItems: meaningfulActionItems(content.action_items) ?? [],
    contentLanguage: content.original_language ?? null,
    setError,
  });
  return (
    <>
      {error && <p role="alert">{error}</p>}
      {actions.refining && <RefinementBanner step={actions.refinementStep} percent={actions.refinementPercent} />}
      <SummaryCard {...actions.summaryCard} />
      <ActionItemsCard {...actions.actionItemsCard} />
      <button type="button" onClick={actions.refine}>
        Refine Transcript
      </button>
      <button type="button" onClick={() => actions.renameSpeakers({ A: 'Ana' }).then(() => setError('closed'), () => undefined)}>
        Save speakers
      </button>
      <button type="button" onClick={() => actions.renameSpeakers({}).then(() => setError('closed'))}>
        Save unchanged
      </button>
      {actions.resultDialog && <RefinementResultDialog result={actions.resultDialog} onClose={actions.closeResultDialog} />}
    </>
  );
}

// A reload invalidates the recording's record and its content.
function show(record: RecordingRecord, content: Content) {
  const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
  const detailKey = JSON.stringify(['recordings', 'detail', 'rec-1']);
  const reload = { count: () => invalidate.mock.calls.filter(([filters]) => JSON.stringify(filters?.queryKey) === detailKey).length };
  const view = render(<Screen record={record} content={content} />);
  return { reload, rerender: (next: Content) => view.rerender(<Screen record={record} content={next} />), view };
}

const calls = (path: string) => sent.filter((s) => s.url.pathname === `/api${path}`);
const bodyOf = async (path: string, index = 0) => calls(path)[index].request.json();
const file = () => JSON.parse(fs.text(TRANSCRIPT) ?? 'null');
const keepTranscript = (content: object) => fs.files.set(TRANSCRIPT, new TextEncoder().encode(JSON.stringify(content)));

describe('regenerate', () => {
  const stored = () => server.use(http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({})));

  it('stores the summary and the action items that came with it, and reloads', async () => {
    server.use(http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ data: { summary: 'Nuevo', action_items: [] } })));
    stored();
    const user = userEvent.setup();
    const { reload } = show(cloudRecord, { ...spanish, summary: 'N/A' });
    await user.click(screen.getByRole('button', { name: 'Regenerate Summary' }));
    await waitFor(() => expect(reload.count()).toBe(1));
    expect(await bodyOf('/agent/generate-summary')).toEqual({ transcript_text: 'A: Hola\nB: Adiós', language: 'spanish' });
    expect(await bodyOf('/database/update/transcript-content')).toEqual({
      transcript_location: 's3://t/rec-1.json',
      recording_id: 'rec-1',
      summary: 'Nuevo',
      action_items: [],
    });
  });

  it('writes a local recording\u2019s file as well as the service, and a parked one\u2019s file only', async () => {
    server.use(http.post(`${API}/agent/generate-action-items`, () => HttpResponse.json({ data: { action_items: ['Llamar a Ana'] } })));
    stored();
    keepTranscript({ segments: spanish.segments, summary: 'Resumen', action_items: [] });
    const user = userEvent.setup();
    const { reload, view } = show(localRecord, { ...spanish, action_items: [], summary: null });
    await user.click(screen.getByRole('button', { name: 'Regenerate Action Items' }));
    await waitFor(() => expect(reload.count()).toBe(1));
    expect(file()).toMatchObject({ summary: 'Resumen', action_items: ['Llamar a Ana'] });
    expect(await bodyOf('/database/update/transcript-content')).toMatchObject({ transcript_location: TRANSCRIPT, action_items: ['Llamar a Ana'] });
    view.unmount();

    sent.length = 0;
    show({ ...localRecord, pending_sync: true }, { ...spanish, action_items: [], summary: null });
    await user.click(screen.getByRole('button', { name: 'Regenerate Action Items' }));
    await waitFor(() => expect(calls('/agent/generate-action-items')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Regenerate Action Items' })).toBeEnabled());
    expect(calls('/database/update/transcript-content')).toEqual([]);
  });

  it.each([
    ['no transcript', cloudRecord, { summary: null, segments: [] }, 'There is no transcript to work from.'],
    ['no transcript location', { ...cloudRecord, transcript_location: '' }, { ...spanish, summary: null }, 'This recording has no stored transcript to update.'],
  ])('refuses with %s and sends nothing', async (_case, record, content, text) => {
    const user = userEvent.setup();
    show(record, content);
    await user.click(screen.getByRole('button', { name: 'Regenerate Summary' }));
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(sent).toEqual([]);
  });

  it('shows the service text or its own when the generation fails', async () => {
    server.use(http.post(`${API}/agent/generate-action-items`, () => HttpResponse.json({}, { status: 500 })));
    const user = userEvent.setup();
    show(cloudRecord, { ...spanish, action_items: [], summary: null });
    await user.click(screen.getByRole('button', { name: 'Regenerate Action Items' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Request failed with status code 500');
  });
});

describe('rename speakers', () => {
  it('renames on the service and in the local file, keeping each segment\u2019s form', async () => {
    server.use(http.post(`${API}/database/update/transcript-speaker`, () => HttpResponse.json({})));
    keepTranscript({ segments: spanish.segments, summary: 'Resumen' });
    const user = userEvent.setup();
    const { reload } = show(localRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Save speakers' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('closed');
    expect(await bodyOf('/database/update/transcript-speaker')).toEqual({
      transcript_location: TRANSCRIPT,
      speaker_mappings: { A: 'Ana' },
      recording_id: 'rec-1',
    });
    expect(file().segments).toEqual([{ text: 'Hola', start: 0, end: 1, speaker: 'Ana' }, [1, 2, 'B', 'Adiós']]);
    expect(reload.count()).toBe(1);
  });

  it('keeps the editor open without a transcript location, and sends nothing for no change', async () => {
    const user = userEvent.setup();
    show({ ...cloudRecord, transcript_location: undefined }, spanish);
    await user.click(screen.getByRole('button', { name: 'Save speakers' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('This recording has no stored transcript to update.');
    await user.click(screen.getByRole('button', { name: 'Save unchanged' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('closed');
    expect(sent).toEqual([]);
  });
});

describe('translate', () => {
  const translated = { summary_en: 'Summary', action_items_en: ['Call'], original_language: 'es' };

  it('makes one call for both cards, stores it in the file and the cache, and none when toggled again', async () => {
    server.use(http.post(`${API}/agent/translate`, () => HttpResponse.json({ data: translated })));
    keepTranscript({ segments: [], summary: 'Resumen' });
    queryClient.setQueryData(CONTENT_KEY, { audio_url: null, transcript_data: { summary: 'Resumen' } });
    const user = userEvent.setup();
    show(localRecord, spanish);
    const [summaryButton, itemsButton] = screen.getAllByRole('button', { name: 'Translate to English' });
    await user.click(summaryButton);
    expect(await screen.findByText('Summary', { selector: 'p' })).toBeInTheDocument();
    expect(screen.getByText('Llamar')).toBeInTheDocument();
    await user.click(itemsButton);
    expect(screen.getByText('Call')).toBeInTheDocument();
    await user.click(summaryButton);
    expect(screen.getByText('Resumen')).toBeInTheDocument();
    await user.click(summaryButton);
    expect(screen.getByText('Summary', { selector: 'p' })).toBeInTheDocument();
    expect(calls('/agent/translate')).toHaveLength(1);
    expect(await bodyOf('/agent/translate')).toEqual({ summary: 'Resumen', action_items: ['Llamar'] });
    await waitFor(() => expect(file()).toMatchObject({ summary: 'Resumen', summary_en: 'Summary', action_items_en: ['Call'], original_language: 'es' }));
    expect(queryClient.getQueryData(CONTENT_KEY)).toEqual({
      audio_url: null,
      transcript_data: { summary: 'Resumen', summary_en: 'Summary', action_items_en: ['Call'], original_language: 'es' },
    });
  });

  it('is offered only for content in another language than English', () => {
    show(cloudRecord, { ...spanish, original_language: ' EN ' });
    expect(screen.queryByRole('button', { name: 'Translate to English' })).not.toBeInTheDocument();
  });

  it('drops a translation that arrives after the summary changed: neither shown nor stored', async () => {
    let answer!: () => void;
    server.use(
      http.post(`${API}/agent/translate`, () => new Promise<Response>((resolve) => (answer = () => resolve(HttpResponse.json({ data: translated }))))),
    );
    const user = userEvent.setup();
    const { rerender } = show(cloudRecord, spanish);
    await user.click(screen.getAllByRole('button', { name: 'Translate to English' })[0]);
    await waitFor(() => expect(calls('/agent/translate')).toHaveLength(1));
    rerender({ ...spanish, summary: 'Resumen nuevo' });
    answer();
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Translate to English' })[0]).toBeEnabled());
    expect(screen.getByText('Resumen nuevo')).toBeInTheDocument();
    expect(screen.getAllByRole('button', { name: 'Translate to English' })[0]).toHaveAttribute('aria-pressed', 'false');
    expect(calls('/database/update/transcript-content')).toEqual([]);
  });

  it('shows a failed translation in the banner and stays in the original language', async () => {
    server.use(http.post(`${API}/agent/translate`, () => HttpResponse.error()));
    const user = userEvent.setup();
    show(cloudRecord, spanish);
    await user.click(screen.getAllByRole('button', { name: 'Translate to English' })[1]);
    expect(await screen.findByRole('alert')).toHaveTextContent('Network Error');
    expect(screen.getByText('Llamar')).toBeInTheDocument();
  });
});

describe('refine', () => {
  // The job answers these statuses in turn; a status "error" is a poll that gets no answer.
  function service(statuses: string[], job: Record<string, unknown> = {}) {
    server.use(
      http.get(`${API}/files/rec-1.wav`, () => new HttpResponse(new Uint8Array([1, 2]), { headers: { 'content-type': 'audio/wav' } })),
      http.post(`${API}/file/process`, () => new HttpResponse('{}', { headers: { 'x-filename': 'stored.wav' } })),
      http.post(`${API}/diarize/jobs`, () => HttpResponse.json({ data: { job_id: 'job-1' } })),
      http.get(`${API}/diarize/jobs/job-1`, () => {
        // By the journal, not a counter: a request may reach a resolver more than once.
        const status = statuses[Math.min(calls('/diarize/jobs/job-1').length, statuses.length) - 1];
        if (status === 'error') return HttpResponse.error();
        return HttpResponse.json({
          data: { status, segments: [[0, 1, 'SPEAKER_1', 'Hola'], [1, 2, 'SPEAKER_2', 'Adiós']], ...job },
        });
      }),
      http.post(`${API}/diarize/jobs/job-1/ack`, () => HttpResponse.json({})),
      http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({})),
    );
  }

  const banner = () => screen.getByRole('status');
  const tick = () => act(() => vi.advanceTimersByTimeAsync(3000));

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
  });

  it('walks the steps, stores the refined transcript, acknowledges the job and resets 800 ms after', async () => {
    service(['queued', 'queued', 'diarizing', 'complete'], {
      summary_regenerated: true,
      summary: 'S',
      action_items: ['A'],
      summary_en: null,
      action_items_en: ['A'],
      original_language: 'es',
    });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const { reload } = show(cloudRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    await waitFor(() => expect(calls('/diarize/jobs/job-1')).toHaveLength(1));
    expect(banner()).toHaveTextContent('Waiting for the server...45%');
    await tick();
    expect(banner()).toHaveTextContent('Waiting for the server...50%');
    await tick();
    await waitFor(() => expect(calls('/diarize/jobs/job-1')).toHaveLength(3));
    expect(banner()).toHaveTextContent('Waiting for the server...50%');
    await tick();
    await waitFor(() => expect(screen.getByRole('alertdialog')).toBeInTheDocument());
    expect(screen.getByRole('alertdialog', { name: 'Transcript Refined Successfully' })).toHaveTextContent(
      'The transcript has been refined, and the summary and action items were regenerated from it.',
    );
    expect(banner()).toHaveTextContent('Done!100%');
    expect(await bodyOf('/diarize/jobs')).toMatchObject({ unique_filename: 'stored.wav', recording_id: 'rec-1', file_name: 'Reunión', content_language: 'spanish' });
    expect(await bodyOf('/database/update/transcript-content')).toEqual({
      transcript_location: 's3://t/rec-1.json',
      recording_id: 'rec-1',
      summary: 'S',
      action_items: ['A'],
      new_segments: [[0, 1, 'SPEAKER_1', 'Hola'], [1, 2, 'SPEAKER_2', 'Adiós']],
      is_refined: true,
      action_items_en: ['A'],
      original_language: 'es',
    });
    expect(calls('/diarize/jobs/job-1/ack')).toHaveLength(1);
    expect(reload.count()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
  });

  it('goes from waiting straight to saving for a job complete at once, and writes a local file', async () => {
    service(['complete'], { summary_regenerated: true, summary: 'S', action_items: null, summary_en: 'S en', original_language: 'es' });
    keepTranscript({ segments: [{ text: 'Hola' }], summary: 'Viejo', summary_en: 'Old', action_items_en: ['Old'] });
    const seen: string[] = [];
    const stop = useRefinementRuns.subscribe((state) => {
      const run = state.runs['rec-1'];
      if (run && seen.at(-1) !== `${run.step} ${run.percent}`) seen.push(`${run.step} ${run.percent}`);
    });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show(localRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    await screen.findByRole('alertdialog', { name: 'Transcript Refined Successfully' });
    stop();
    expect(seen).toEqual([' 0', 'uploading 20', 'queued 45', 'saving 95', 'complete 100']);
    expect(file()).toEqual({
      segments: [{ start: 0, end: 1, speaker: 'SPEAKER_1', text: 'Hola' }, { start: 1, end: 2, speaker: 'SPEAKER_2', text: 'Adiós' }],
      summary: 'S',
      summary_en: 'S en',
      action_items_en: null,
      is_refined: true,
      action_items: null,
      original_language: 'es',
    });
    expect(calls('/database/update/transcript-content')).toEqual([]);
  });

  it.each([
    ['a failed job', ['failed'], { error_detail: 'No speech found' }, 'No speech found'],
    ['a failed job without detail', ['failed'], { error_detail: '' }, 'Refinement failed. Please try again.'],
    ['an empty job', ['complete'], { segments: [] }, 'The refined transcript came back empty.'],
  ])('reports %s and does not acknowledge it', async (_case, statuses, job, text) => {
    service(statuses, job);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show(cloudRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    expect(await screen.findByRole('alertdialog', { name: 'Refinement Failed' })).toHaveTextContent(text);
    expect(calls('/diarize/jobs/job-1/ack')).toEqual([]);
    expect(calls('/database/update/transcript-content')).toEqual([]);
  });

  it('polls on after a network blip, and ends at a refusal', async () => {
    service(['queued', 'error', 'complete']);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show(cloudRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    await waitFor(() => expect(calls('/diarize/jobs/job-1')).toHaveLength(1));
    await tick();
    await waitFor(() => expect(calls('/diarize/jobs/job-1')).toHaveLength(2));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    await tick();
    expect(await screen.findByRole('alertdialog', { name: 'Transcript Refined Successfully' })).toBeInTheDocument();
    expect(calls('/diarize/jobs/job-1/ack')).toHaveLength(1);
  });

  it('gives up when no poll is answered for a minute', async () => {
    service(['queued', 'error']);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show(cloudRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    // One answered poll, then every one after it missed.
    for (let poll = 1; poll <= MAX_MISSED_POLLS + 1; poll++) {
      await waitFor(() => expect(calls('/diarize/jobs/job-1')).toHaveLength(poll));
      if (poll <= MAX_MISSED_POLLS) await tick();
    }
    expect(await screen.findByRole('alertdialog', { name: 'Refinement Failed' })).toHaveTextContent(REFINE_FAILED_TEXT);
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Refine Transcript' })).toBeEnabled();
  });

  it('ends at a refused poll', async () => {
    service(['queued']);
    server.use(http.get(`${API}/diarize/jobs/job-1`, () => HttpResponse.json({ message: 'Job not found' }, { status: 404 }), { once: false }));
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show(cloudRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    expect(await screen.findByRole('alertdialog', { name: 'Refinement Failed' })).toHaveTextContent('Job not found');
  });

  it('fails without a transcript location before anything is uploaded', async () => {
    service(['complete']);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show({ ...cloudRecord, transcript_location: undefined }, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    expect(await screen.findByRole('alertdialog', { name: 'Refinement Failed' })).toHaveTextContent(
      'This recording has no stored transcript to update.',
    );
    expect(sent).toEqual([]);
  });

  it('runs once across two visits: the second shows the running banner and starts nothing', async () => {
    service(['queued', 'complete']);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const first = show(cloudRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    await waitFor(() => expect(calls('/diarize/jobs/job-1')).toHaveLength(1));
    first.view.unmount();
    show(cloudRecord, spanish);
    expect(banner()).toHaveTextContent('Waiting for the server...45%');
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    await tick();
    expect(await screen.findByRole('alertdialog', { name: 'Transcript Refined Successfully' })).toBeInTheDocument();
    expect(calls('/diarize/jobs')).toHaveLength(1);
    expect(calls('/file/process')).toHaveLength(1);
  });

  it('keeps both a translation and a refinement written to one local file at once', async () => {
    service(['complete']);
    server.use(http.post(`${API}/agent/translate`, () => HttpResponse.json({ data: { summary_en: 'Summary', action_items_en: ['Call'], original_language: 'es' } })));
    keepTranscript({ segments: [{ text: 'Hola' }], summary: 'Resumen', action_items: ['Llamar'] });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show(localRecord, spanish);
    await user.click(screen.getByRole('button', { name: 'Refine Transcript' }));
    await user.click(screen.getAllByRole('button', { name: 'Translate to English' })[0]);
    await screen.findByRole('alertdialog', { name: 'Transcript Refined Successfully' });
    await waitFor(() => expect(file()).toMatchObject({ is_refined: true, summary_en: 'Summary', summary: 'Resumen' }));
  });
});
