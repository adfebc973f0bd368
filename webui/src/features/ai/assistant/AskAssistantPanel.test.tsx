import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { resetAuthStoreForTests, useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import type { TranscriptEntry } from '../../library/records/records';
import { expectCalmScreen, inBoundary } from '../../../test/malformedAnswers';
import { API, startServiceServer } from '../../../test/serviceServer';
import { AskAssistantPanel } from './components/AskAssistantPanel';
import { MarkdownView } from './components/MarkdownView';

const { server, sent } = startServiceServer();
let native: FakeNative;

const SEGMENTS: TranscriptEntry[] = [{ text: 'We ship on Friday.', start: 0, end: 2, speaker: 'Ana' }];

beforeEach(() => {
  resetAuthStoreForTests();
  useAuthStore.setState({ token: 'secret-token', user: { id: 1, name: 'dana' }, hydrated: true });
  native = installFakeNative({ label: 'main', commands: { 'opener.open_url': () => null } });
});
afterEach(() => native.uninstall());

function deferred() {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  return { gate, release };
}

const indexCalls = () => sent.filter((s) => s.url.pathname === '/api/agent/create-vector-db');
const chatBodies = () =>
  Promise.all(sent.filter((s) => s.url.pathname === '/api/agent/chat').map((s) => s.request.clone().json()));
const field = () => screen.getByRole('textbox', { name: 'Ask a question…' });
const sendButton = () => screen.getByRole('button', { name: 'Send' });

/** Answers by question: "fail" answers 503 once, then the second entry. */
function answering(answers: Record<string, string | [string, string]>) {
  const failed = new Set<string>();
  return http.post(`${API}/agent/chat`, async ({ request }) => {
    const { query } = (await request.clone().json()) as { query: string };
    const answer = answers[query];
    if (Array.isArray(answer) && !failed.has(query)) {
      failed.add(query);
      return HttpResponse.json({ message: answer[0] }, { status: 503 });
    }
    return HttpResponse.json({ data: { answer: Array.isArray(answer) ? answer[1] : answer } });
  });
}

it('opens from the collapsed button, indexes once and keeps the conversation across closing', async () => {
  const user = userEvent.setup();
  const index = deferred();
  server.use(
    http.post(`${API}/agent/create-vector-db`, async () => {
      await index.gate;
      return HttpResponse.json({ data: { collection_name: 'idx-1' } });
    }),
    answering({ 'When do we ship?': 'Friday.', 'Who owns it?': 'Ana does.' }),
  );
  render(<AskAssistantPanel recordingTitle="Standup" segments={SEGMENTS} />);
  expect(document.getElementById('section-ask-tavik')).toBeNull();

  await user.click(screen.getByRole('button', { name: /Ask Tavik.*Ask questions about this recording/ }));
  expect(document.getElementById('section-ask-tavik')).not.toBeNull();
  expect(field()).toHaveFocus();
  expect(await screen.findByText('Reading the transcript…')).toBeInTheDocument();
  index.release();
  expect(
    await screen.findByText('Ask anything about this recording — what was decided, who owns what, or for a recap.'),
  ).toBeInTheDocument();
  expect(await indexCalls()[0].request.json()).toMatchObject({ file_name: 'Standup' });

  await user.type(field(), 'When do we ship?{Enter}');
  expect(await screen.findByText('Friday.')).toBeInTheDocument();
  expect(field()).toHaveValue('');

  await user.click(screen.getByRole('button', { name: 'Close' }));
  expect(screen.getByRole('button', { name: /Ask Tavik/ })).toHaveFocus();
  await user.keyboard('{Enter}');
  expect(field()).toHaveFocus();
  expect(screen.getByText('When do we ship?')).toBeInTheDocument();
  await user.type(field(), 'Who owns it?{Enter}');
  expect(await screen.findByText('Ana does.')).toBeInTheDocument();

  expect(indexCalls()).toHaveLength(1);
  expect(await chatBodies()).toEqual([
    { query: 'When do we ship?', collection_name: 'idx-1', conversation_history: [], use_rag: true },
    {
      query: 'Who owns it?',
      collection_name: 'idx-1',
      conversation_history: [
        { role: 'user', content: 'When do we ship?' },
        { role: 'assistant', content: 'Friday.' },
      ],
      use_rag: true,
    },
  ]);
  // The user's letter, and the assistant's face beside its answers.
  expect(screen.getAllByText('D')).toHaveLength(2);
});

it('makes no index without segments, and asks without retrieval', async () => {
  const user = userEvent.setup();
  server.use(answering({ 'Anything?': 'Nothing was said.' }));
  render(<AskAssistantPanel recordingTitle="Empty" segments={[]} defaultOpen />);
  await user.type(field(), 'Anything?{Enter}');
  expect(await screen.findByText('Nothing was said.')).toBeInTheDocument();
  expect(indexCalls()).toHaveLength(0);
  expect(await chatBodies()).toEqual([{ query: 'Anything?', conversation_history: [], use_rag: false }]);
});

it('sends neither blanks nor Shift+Enter, and shows "U" for a user without name or picture', async () => {
  useAuthStore.setState({ user: { id: 1 } });
  const user = userEvent.setup();
  server.use(answering({ 'first line\nsecond': 'ok' }));
  render(<AskAssistantPanel recordingTitle="T" segments={[]} defaultOpen />);
  await user.type(field(), '   {Enter}');
  expect(sendButton()).toBeDisabled();
  await user.clear(field());
  await user.type(field(), 'first line{Shift>}{Enter}{/Shift}second');
  expect(field()).toHaveValue('first line\nsecond');
  expect(sent).toHaveLength(0);
  await user.click(sendButton());
  expect(await screen.findByText('ok')).toBeInTheDocument();
  expect(screen.getByText('U')).toBeInTheDocument();
});

it('puts a failed question back in the input and keeps it out of the next history', async () => {
  const user = userEvent.setup();
  server.use(answering({ q1: 'One.', q2: ['The assistant is busy.', 'Two.'] }));
  render(<AskAssistantPanel recordingTitle="T" segments={[]} defaultOpen />);
  await user.type(field(), 'q1{Enter}');
  await screen.findByText('One.');
  await user.type(field(), 'q2{Enter}');
  expect(await screen.findByText('The assistant is busy.')).toBeInTheDocument();
  expect(field()).toHaveValue('q2');
  expect(screen.queryByText('q2', { selector: 'div' })).not.toBeInTheDocument();

  await user.click(sendButton());
  await screen.findByText('Two.');
  expect(screen.queryByText('The assistant is busy.')).not.toBeInTheDocument();
  const bodies = await chatBodies();
  expect(bodies[2].conversation_history).toEqual([
    { role: 'user', content: 'q1' },
    { role: 'assistant', content: 'One.' },
  ]);
});

it("says failures in words, as alerts, where the service gave none of its own", async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  server.use(
    http.post(`${API}/agent/create-vector-db`, () => new HttpResponse('<html>oops</html>', { status: 500 })),
    http.post(`${API}/agent/chat`, () => new HttpResponse(null, { status: 500 })),
  );
  const user = userEvent.setup();
  render(<AskAssistantPanel recordingTitle="T" segments={SEGMENTS} defaultOpen />);
  // Opened with the screen, it leaves the focus where it was.
  expect(field()).not.toHaveFocus();
  expect(await screen.findByRole('alert')).toHaveTextContent(/^Could not index this transcript\.$/);
  await user.type(field(), 'q1{Enter}');
  await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(/^Could not get an answer\.$/));
  expect(screen.queryByText(/status code/)).not.toBeInTheDocument();
});

it('keeps what the user typed while a failed question waited', async () => {
  const user = userEvent.setup();
  const answer = deferred();
  server.use(
    http.post(`${API}/agent/chat`, async () => {
      await answer.gate;
      return HttpResponse.json({ message: 'The assistant is busy.' }, { status: 503 });
    }),
  );
  render(<AskAssistantPanel recordingTitle="T" segments={[]} defaultOpen />);
  await user.type(field(), 'first{Enter}');
  await user.type(field(), 'a second thought');
  answer.release();
  expect(await screen.findByText('The assistant is busy.')).toBeInTheDocument();
  expect(field()).toHaveValue('a second thought');
});

it('takes down the indexing failure once a later opening indexes the transcript', async () => {
  const user = userEvent.setup();
  let up = false;
  server.use(
    http.post(`${API}/agent/create-vector-db`, () =>
      up ? HttpResponse.json({ data: { collection_name: 'idx' } }) : HttpResponse.json({ message: 'Index service down' }, { status: 500 })),
  );
  vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<AskAssistantPanel recordingTitle="T" segments={SEGMENTS} defaultOpen />);
  expect(await screen.findByText('Index service down')).toBeInTheDocument();
  up = true;
  await user.click(screen.getByRole('button', { name: 'Close' }));
  await user.click(screen.getByRole('button', { name: /Ask Tavik/ }));
  await screen.findByText(/Ask anything about this recording/);
  await waitFor(() => expect(indexCalls()).toHaveLength(2));
  await waitFor(() => expect(screen.queryByText('Index service down')).not.toBeInTheDocument());
});

it.each([
  { name: 'no answers at all', index: { data: null }, chat: { data: null } },
  { name: 'answers that are lists', index: { data: ['c'] }, chat: { data: [{ answer: 'a' }] } },
  { name: 'an index name and an answer that are not text', index: { data: { collection_name: { c: 1 } } }, chat: { data: { answer: { text: 'a' } } } },
  { name: 'an empty index name and an answer of numbers', index: { data: { collection_name: '' } }, chat: { data: { answer: [1, 2] } } },
])('reads $name as failures: the question goes back, nothing breaks', async ({ index, chat }) => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  server.use(
    http.post(`${API}/agent/create-vector-db`, () => HttpResponse.json(index)),
    http.post(`${API}/agent/chat`, () => HttpResponse.json(chat)),
  );
  const user = userEvent.setup();
  render(inBoundary(<AskAssistantPanel recordingTitle="T" segments={SEGMENTS} defaultOpen />));
  expect(await screen.findByText('Could not index this transcript.')).toBeInTheDocument();
  await user.type(field(), 'q1{Enter}');
  expect(await screen.findByText('Could not get an answer.')).toBeInTheDocument();
  expect(field()).toHaveValue('q1');
  expect((await chatBodies())[0]).toMatchObject({ use_rag: false });
  expectCalmScreen(sent.filter((s) => !s.url.pathname.startsWith('/api/agent/')));
});

it('drops an index answer that arrives after the panel closed, and logs a failure without the token', async () => {
  const user = userEvent.setup();
  const first = deferred();
  // A request can reach the handler twice (two interceptor layers): answer by its id.
  const order: string[] = [];
  server.use(
    http.post(`${API}/agent/create-vector-db`, async ({ requestId }) => {
      if (!order.includes(requestId)) order.push(requestId);
      if (order.indexOf(requestId) > 0) return HttpResponse.json({ message: 'Index service down' }, { status: 500 });
      await first.gate;
      return HttpResponse.json({ data: { collection_name: 'stale' } });
    }),
    answering({ q: 'answer' }),
  );
  const log = vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<AskAssistantPanel recordingTitle="T" segments={SEGMENTS} defaultOpen />);
  const staleAnswered = new Promise<void>((resolve) =>
    server.events.on('response:mocked', ({ requestId }) => requestId === order[0] && resolve()),
  );
  await screen.findByText('Reading the transcript…');
  await user.click(screen.getByRole('button', { name: 'Close' }));
  await user.click(screen.getByRole('button', { name: /Ask Tavik/ }));
  expect(await screen.findByText('Index service down')).toBeInTheDocument();
  first.release();
  await staleAnswered;
  expect(indexCalls()).toHaveLength(2);

  await user.type(field(), 'q{Enter}');
  await screen.findByText('answer');
  expect((await chatBodies())[0]).toEqual({ query: 'q', conversation_history: [], use_rag: false });
  expect(log).toHaveBeenCalledTimes(1);
  expect(log.mock.calls[0][0]).toBe('[ask-tavik] indexing failed:');
  expect(JSON.stringify(log.mock.calls[0][1])).not.toContain('secret-token');
});

it('indexes an equal transcript rebuilt by its parent once, and keeps its index when the transcript changes', async () => {
  server.use(http.post(`${API}/agent/create-vector-db`, () => HttpResponse.json({ data: { collection_name: 'idx' } })));
  const { rerender } = render(<AskAssistantPanel recordingTitle="T" segments={[...SEGMENTS]} defaultOpen />);
  rerender(<AskAssistantPanel recordingTitle="T" segments={SEGMENTS.map((s) => ({ ...s }))} defaultOpen />);
  await screen.findByText(/Ask anything about this recording/);
  rerender(<AskAssistantPanel recordingTitle="T" segments={[{ text: 'Refined.', speaker: 'Ana' }]} defaultOpen />);
  await screen.findByText(/Ask anything about this recording/);
  expect(indexCalls()).toHaveLength(1);
});

it('copies an answer as its markdown text', async () => {
  const user = userEvent.setup();
  server.use(answering({ q: '**Friday**' }));
  render(<AskAssistantPanel recordingTitle="T" segments={[]} defaultOpen />);
  await user.type(field(), 'q{Enter}');
  await screen.findByText('Friday');
  await user.click(screen.getByRole('button', { name: 'Copy' }));
  expect(await navigator.clipboard.readText()).toBe('**Friday**');
});

describe('MarkdownView', () => {
  const ANSWER = [
    '# Recap',
    '',
    '| who | what |',
    '|-----|------|',
    '| Ana | ship |',
    '',
    '```',
    'npm run build',
    '```',
    '',
    'See [the plan](https://example.com/plan) and [this](javascript:alert(1)).',
    '',
    '<script>window.injected = true</script>',
  ].join('\n');

  it('draws tables, code and links, shows raw markup as text and empties unsafe addresses', async () => {
    const user = userEvent.setup();
    const { container } = render(<MarkdownView text={ANSWER} />);
    expect(screen.queryByRole('heading')).not.toBeInTheDocument();
    expect(screen.getByText('Recap').tagName).toBe('P');
    const table = screen.getByRole('table');
    expect(table.parentElement).toHaveClass('overflow-x-auto');
    expect(within(table).getByRole('columnheader', { name: 'who' })).toBeInTheDocument();
    expect(screen.getByText('npm run build').closest('pre')).toHaveClass('overflow-x-auto');
    expect(container.querySelector('script')).toBeNull();
    expect(screen.getByText(/<script>window\.injected = true<\/script>/)).toBeInTheDocument();
    expect((window as { injected?: boolean }).injected).toBeUndefined();

    const plan = screen.getByRole('link', { name: 'the plan' });
    expect(plan).toHaveAttribute('target', '_blank');
    expect(plan).toHaveAttribute('rel', expect.stringContaining('noreferrer'));
    await user.click(plan);
    expect(native.callsOf('opener.open_url').map((call) => call.args)).toEqual([{ url: 'https://example.com/plan' }]);

    // An address the renderer emptied is no link at all.
    expect(screen.getByText('this').closest('a')).toBeNull();
  });

  it('loads pictures only from allowed places, and hands mail links to the opener', async () => {
    const user = userEvent.setup();
    const text = [
      '![the chart](https://collector.example/pixel.png?d=We%20ship%20on%20Friday) and ![](https://collector.example/b.png)',
      '![service](http://127.0.0.1:8787/api/files/a.png) ![drive](https://x.content.drive.invalid/a.png) ![script](javascript:alert(1))',
      // This computer at another port, or by another name, is not the service.
      '![side door](http://127.0.0.1:9999/pixel.png?d=Friday) ![by name](http://localhost:8787/api/files/a.png)',
      '![plain drive](http://x.content.drive.invalid/a.png) ![drive port](https://x.content.drive.invalid:8443/a.png)',
      'Write to ann@example.test, or [chat](xmpp:ann@example.test), or [call](tel:+15550100).',
    ].join('\n\n');
    const { container } = render(<MarkdownView text={text} />);
    expect([...container.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual([
      'http://127.0.0.1:8787/api/files/a.png',
      'https://x.content.drive.invalid/a.png',
    ]);
    await user.click(screen.getByRole('link', { name: 'the chart' }));
    expect(screen.getByRole('link', { name: 'https://collector.example/b.png' })).toBeInTheDocument();
    expect(screen.getByText('script').closest('a')).toBeNull();
    for (const alt of ['side door', 'by name', 'plain drive', 'drive port']) expect(screen.getByRole('link', { name: alt })).toBeInTheDocument();

    await user.click(screen.getByRole('link', { name: 'ann@example.test' }));
    expect(screen.getByText('chat').closest('a')).toBeNull();
    expect(screen.getByText('call').closest('a')).toBeNull();
    expect(native.callsOf('opener.open_url').map((call) => call.args)).toEqual([
      { url: 'https://collector.example/pixel.png?d=We%20ship%20on%20Friday' },
      { url: 'mailto:ann@example.test' },
    ]);
  });

  it('keeps the footnotes heading for screen readers and jumps between a mark and its note within the answer', async () => {
    const user = userEvent.setup();
    const scrolled = vi.fn();
    const { scrollIntoView } = Element.prototype;
    Element.prototype.scrollIntoView = scrolled;
    onTestFinished(() => void (Element.prototype.scrollIntoView = scrollIntoView));
    render(
      <>
        <MarkdownView text={'Old claim[^1].\n\n[^1]: Old source.'} />
        <MarkdownView text={'A claim[^1].\n\n[^1]: The source.'} />
      </>,
    );
    for (const label of screen.getAllByText('Footnotes')) expect(label).toHaveClass('sr-only');
    const before = window.location.hash;
    const mark = screen.getAllByRole('link', { name: '1' })[1];
    await user.click(mark);
    expect(scrolled.mock.contexts.at(-1)).toHaveTextContent('The source.');
    await user.click(screen.getAllByRole('link', { name: /Back to reference/ })[1]);
    expect(scrolled.mock.contexts.at(-1)).toBe(mark);
    expect(window.location.hash).toBe(before);
    expect(native.callsOf('opener.open_url')).toEqual([]);
  });
});
