import { http, HttpResponse } from 'msw';
import { apiClient } from '../../../shared/session/api/apiClient';
import { API, formParts, startServiceServer } from '../../../test/serviceServer';
import { polledRefinementPercent, refinementStep } from '../utils/refinementStep';
import { chatAboutTranscript } from './chatAboutTranscript';
import { createVectorIndex } from './createVectorIndex';
import { generateSummary } from './generateSummary';
import { startRefinementJob } from './refinementJobs';
import { translateToEnglish } from './translateToEnglish';
import { uploadForRefinement } from './uploadForRefinement';

const shellFetch = vi.hoisted(() => vi.fn());
vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: shellFetch }));

const { server, sent } = startServiceServer();

beforeEach(async () => {
  const { shellFetchPassThrough } = await import('../../../test/shellFetch');
  shellFetch.mockReset();
  shellFetch.mockImplementation(shellFetchPassThrough);
});

it.each([
  ['a summary without a language', () => generateSummary('text', ''), '/agent/generate-summary', { transcript_text: 'text' }],
  ['a chat without an index or history', () => chatAboutTranscript({ query: 'q' }), '/agent/chat', { query: 'q', conversation_history: [], use_rag: false }],
  ['a chat over an index', () => chatAboutTranscript({ query: 'q', collectionName: 'c', history: [{ role: 'user', content: 'hi' }] }), '/agent/chat',
    { query: 'q', collection_name: 'c', conversation_history: [{ role: 'user', content: 'hi' }], use_rag: true }],
  ['an index of a text-only segment', () => createVectorIndex('Standup', [{ text: 'hi' }]), '/agent/create-vector-db',
    { file_name: 'Standup', transcript_data: [{ text: 'hi', start_time: null, end_time: null, speaker: null }] }],
  ['a translation of nothing', () => translateToEnglish(null, null), '/agent/translate', { summary: '', action_items: [] }],
])('sends %s', async (_case, call, path, body) => {
  server.use(http.post(`${API}${path}`, () => HttpResponse.json({ data: { answer: 'a', collection_name: 'c' } })));
  await call();
  expect(sent.map((s) => s.url.pathname)).toEqual([`/api${path}`]);
  expect(await sent[0].request.json()).toEqual(body);
});

it('gives the translation, and only it, a 180 s limit', async () => {
  server.use(http.post(`${API}/agent/translate`, () => HttpResponse.json({ data: {} })));
  const post = vi.spyOn(apiClient, 'post');
  await translateToEnglish('s', []);
  expect(post.mock.calls[0][2]).toEqual({ timeout: 180_000 });
});

it('makes a new refinement job for each start', async () => {
  server.use(http.post(`${API}/diarize/jobs`, () => HttpResponse.json({ data: { job_id: 'j' } })));
  const now = vi.spyOn(Date, 'now').mockReturnValue(1000);
  await startRefinementJob({ uniqueFilename: 'u.wav', recordingId: 'r1' });
  now.mockReturnValue(1001);
  await startRefinementJob({ uniqueFilename: 'u.wav', recordingId: 'r1', fileName: 'T', contentLanguage: 'english' });
  expect(await sent[0].request.json()).toEqual({ unique_filename: 'u.wav', recording_id: 'r1', write_summary: true, idempotency_key: 'refine-r1-1000' });
  expect(await sent[1].request.json()).toMatchObject({ file_name: 'T', content_language: 'english', idempotency_key: 'refine-r1-1001' });
});

describe('uploadForRefinement', () => {
  it('fetches a service URL without a header and answers "x-filename"', async () => {
    server.use(
      http.get(`${API}/files/a.wav`, () => new HttpResponse(new Uint8Array([1, 2]), { headers: { 'content-type': 'audio/wav' } })),
      http.post(`${API}/file/process`, () => new HttpResponse('{}', { headers: { 'x-filename': 'stored-1.wav' } })),
    );
    expect(await uploadForRefinement(`${API}/files/a.wav`, 'Standup')).toBe('stored-1.wav');
    expect(sent[0].headers.get('authorization')).toBeNull();
    expect(sent[1].url.pathname).toBe('/api/file/process');
    expect((await formParts(sent[1].request)).find((part) => part.name === 'audio_file')).toMatchObject({ fileName: 'Standup', type: 'audio/wav' });
  });

  it('reads an object URL in the web view, never through the shell', async () => {
    const pageFetch = vi.spyOn(globalThis, 'fetch').mockResolvedValueOnce(new Response(new Uint8Array([1]), { headers: { 'content-type': 'audio/wav' } }));
    server.use(http.post(`${API}/file/process`, () => new HttpResponse('{}', { status: 200 })));
    await expect(uploadForRefinement('blob:app://localhost/1', 'T')).rejects.toThrow('Server did not return a filename.');
    expect(pageFetch.mock.calls[0][0]).toBe('blob:app://localhost/1');
    expect(shellFetch.mock.calls.map((call) => String(call[0]))).toEqual([`${API}/file/process`]);
  });

  it.each([
    [{ details: 'Too long' }, 'Too long'],
    ['<html>', 'Could not upload the audio file.'],
  ])('fails an upload refusal with the service text (%j)', async (body, message) => {
    server.use(
      http.get(`${API}/files/a.wav`, () => new HttpResponse(new Uint8Array([1]))),
      http.post(`${API}/file/process`, () => (typeof body === 'string' ? new HttpResponse(body, { status: 500 }) : HttpResponse.json(body, { status: 400 }))),
    );
    await expect(uploadForRefinement(`${API}/files/a.wav`, 'T')).rejects.toThrow(message);
  });

  // What is read is uploaded: an answer naming another port of this computer, or a host of its
  // choosing, gets nothing read and nothing sent.
  it.each([
    'http://127.0.0.1:8788/private/page',
    'http://localhost:8787/api/files/a.wav',
    'https://127.0.0.1:8787/api/files/a.wav',
    'http://objects.storage.invalid/a.wav',
    'https://objects.storage.invalid:8443/a.wav',
    'https://collector.example/a.wav',
    'file:///home/user/.ssh/id_rsa',
  ])('fetches nothing outside the service\'s reach (%s)', async (address) => {
    await expect(uploadForRefinement(address, 'T')).rejects.toThrow("The recording's audio is at an address the app does not fetch from.");
    expect(shellFetch).not.toHaveBeenCalled();
  });

  it('fetches from the storage hosts over https', async () => {
    shellFetch.mockImplementation(async (url: string) =>
      url.startsWith('https://bucket.objects.storage.invalid/')
        ? new Response(new Uint8Array([1]), { headers: { 'content-type': 'audio/mpeg' } })
        : new Response('{}', { headers: { 'x-filename': 'stored-2.mp3' } }),
    );
    expect(await uploadForRefinement('https://bucket.objects.storage.invalid/a.mp3?X-Amz-Signature=s', 'T')).toBe('stored-2.mp3');
    expect(shellFetch.mock.calls.map((call) => String(call[0]))).toEqual([
      'https://bucket.objects.storage.invalid/a.mp3?X-Amz-Signature=s',
      `${API}/file/process`,
    ]);
  });

  it('fails when the audio cannot be fetched', async () => {
    server.use(http.get(`${API}/files/a.wav`, () => new HttpResponse(null, { status: 404 })));
    await expect(uploadForRefinement(`${API}/files/a.wav`, 'T')).rejects.toThrow('Could not download the audio file to refine it.');
  });
});

it.each([
  ['uploading', 'Uploading audio file...'],
  ['queued', 'Waiting for the server...'],
  ['complete', 'Done!'],
  ['', 'Working...'],
  ['constructor', 'Working...'],
])('refinementStep(%j) is %j', (step, text) => {
  expect(refinementStep(step)).toBe(text);
});

it('shows 50 for a polled status it does not know', () => {
  expect([polledRefinementPercent('queued'), polledRefinementPercent('diarizing'), polledRefinementPercent('weird')]).toEqual([50, 55, 50]);
});
