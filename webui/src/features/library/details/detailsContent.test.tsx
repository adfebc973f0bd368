// The content cards, attachments, Move to Cloud and the content actions as the details screen hosts them.
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { renderScreen, signIn } from '../../account/testing/renderScreen';
import type { FakeNative } from '../../../shared/native/fake';
import { freshFrame } from '../../../test/frameState';
import type { RecordingRecord } from '../records/records';
import { usePendingSyncStore } from '../../saving/parked/stores/usePendingSyncStore';
import { resetPendingSyncForTests } from '../../saving/parked/syncRun';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { API, startServiceServer } from '../../../test/serviceServer';
import { RecordingDetailsScreen } from './components/RecordingDetailsScreen';
import { useRefinementRuns } from './stores/useRefinementRuns';

vi.mock('../../../shared/native/http', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  fetch: (await import('../../../test/shellFetch')).shellFetchPassThrough,
}));

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/7/r1';
const TRANSCRIPT = `${FOLDER}/transcript.json`;
let native: FakeNative;
let fs: FakeFiles;

beforeEach(() => {
  fs = fakeFiles();
  native = freshFrame({}, { commands: fs.commands });
  resetPendingSyncForTests();
  usePendingSyncStore.setState({ entries: [] });
  useRefinementRuns.setState({ runs: {} });
  signIn();
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:audio-1');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  resetPendingSyncForTests();
  native.uninstall();
});

const record = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'r1',
  file_name: 'Reunión semanal',
  file_location: 'local',
  file_url: `${FOLDER}/recording.wav`,
  transcript_location: TRANSCRIPT,
  language: 'spanish',
  ...fields,
});

function serve(given: RecordingRecord, attachments: unknown[] = []) {
  server.use(
    http.get(`${API}/database/recording/r1`, () => HttpResponse.json({ data: given })),
    http.get(`${API}/database/recording/r1/attachments`, () => HttpResponse.json({ data: { attachments } })),
  );
}

function keep({ audio = true, content = {} as object } = {}) {
  fs.files.set(TRANSCRIPT, new TextEncoder().encode(JSON.stringify({ segments: [{ text: 'Hola a todos', start: 0, end: 2 }], summary: null, action_items: null, ...content })));
  if (audio) fs.files.set(`${FOLDER}/recording.wav`, new Uint8Array([82, 73, 70, 70]));
}

function open() {
  renderScreen(<RecordingDetailsScreen />, { path: '/recordings/:id', at: '/recordings/r1' });
  return userEvent.setup();
}

it('regenerates a local summary into its file and shows it after the reload', async () => {
  serve(record());
  keep();
  server.use(
    http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ data: { summary: '## Puntos\n- Saludo **general**', action_items: ['Enviar notas'] } })),
    http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({})),
  );
  const user = open();
  // Regenerate is offered once the transcript is in.
  await screen.findByText('Hola a todos');
  await user.click(await screen.findByRole('button', { name: 'Regenerate Summary' }));
  expect(await screen.findByText(/^Puntos\s+- Saludo general$/)).toBeInTheDocument();
  expect(screen.getByText('Enviar notas')).toBeInTheDocument();
  expect(JSON.parse(fs.text(TRANSCRIPT)!)).toMatchObject({ summary: '## Puntos\n- Saludo **general**', action_items: ['Enviar notas'] });
  expect(screen.getAllByRole('button', { name: 'Translate to English' })).toHaveLength(2);
});

it('withholds the refine button while the local audio is missing', async () => {
  serve(record());
  keep({ audio: false });
  open();
  expect(await screen.findByText(/audio file could not be found on this device/)).toBeInTheDocument();
  expect(screen.queryByRole('button', { name: 'Refine Transcript' })).not.toBeInTheDocument();
});

it('shows a refinement under way with its banner, a busy refine button and no audio delete', async () => {
  serve(record());
  keep();
  useRefinementRuns.setState({ runs: { r1: { step: 'diarizing', percent: 55, result: null } } });
  open();
  expect((await screen.findByText('Analyzing voices & speakers...')).parentElement).toHaveTextContent('55%');
  expect(await screen.findByRole('button', { name: 'Refining...' })).toBeInTheDocument();
  expect(screen.queryByRole('button', { name: /delete audio/i })).not.toBeInTheDocument();
});

it('hosts the attachments, Move to Cloud and the delete button of a local recording', async () => {
  serve(record(), [{ id: 'a1', url: 'https://files.example/a.pdf', content_type: 'application/pdf' }]);
  keep();
  const user = open();
  expect(await screen.findByRole('region', { name: 'Attachments' })).toHaveTextContent('PDF');
  expect(screen.getByRole('button', { name: 'Move to Cloud' })).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Delete Recording' }));
  expect(within(screen.getByRole('dialog', { name: 'Delete Recording' })).getByText(/"Reunión semanal"/)).toBeInTheDocument();
});

it('offers no Move to Cloud for a cloud recording', async () => {
  serve(record({ file_location: 's3', target_cloud_provider: 's3' }));
  server.use(
    http.get(`${API}/database/recording/r1/platform-s3-access`, () =>
      HttpResponse.json({ data: { audio_url: null, transcript_data: { segments: [[0, 1, '', 'Hola']] } } }),
    ),
  );
  open();
  expect(await screen.findByText('Hola')).toBeInTheDocument();
  await waitFor(() => expect(sent.some((s) => s.url.pathname.endsWith('/attachments'))).toBe(true));
  expect(screen.queryByRole('button', { name: 'Move to Cloud' })).not.toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Delete Recording' })).toBeInTheDocument();
});
