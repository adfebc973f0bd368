import { readPendingEntries } from '../saving/parked/parkedQueue';
import { http, HttpResponse } from 'msw';
import { resetSettingsFileForTests } from '../../shared/session/settingsStore';
import { useAuthStore } from '../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../shared/session/stores/useLanguageStore';
import { installFakeNative, type FakeNative } from '../../shared/native/fake';
import { useStoragePreferenceStore } from '../saving/saving/stores/useStoragePreferenceStore';
import { fakeFiles, type FakeFiles } from '../../test/fakeFiles';
import { API, formParts, partsOf, startServiceServer } from '../../test/serviceServer';
import {
  CHUNKED_IMPORT_THRESHOLD,
  discardImport,
  EARLY_END_MESSAGE,
  IMPORT_CHUNK_BYTES,
  IMPORT_POLL_INTERVAL_MS,
  IMPORT_POLL_TIMEOUT_MS,
  MAX_IMPORT_BYTES,
  saveImportedRecording,
  startImport,
  UNREADABLE_STATUS_MESSAGE,
  UNUSABLE_JOB_MESSAGE,
} from './importFlow';
import { useUploadStore } from './stores/useUploadStore';
import { eventually } from '../../test/waits';

vi.mock('../../shared/native/http', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  fetch: (await import('../../test/shellFetch')).shellFetchPassThrough,
}));

const { server, sent } = startServiceServer();
const MUSIC = '/home/user/Music';
let native: FakeNative;
let fs: FakeFiles;

const store = () => useUploadStore.getState();
const calls = (path: string) => sent.filter((s) => s.url.pathname === `/api${path}`);
// A pattern that shows a lost or moved byte, made by doubling: a callback per byte is slow.
function bytes(size: number): Uint8Array {
  const out = new Uint8Array(size);
  for (let i = 0; i < Math.min(size, 251); i++) out[i] = (i * 31) % 256;
  for (let filled = 251; filled < size; filled *= 2) out.copyWithin(filled, 0, Math.min(filled, size - filled));
  return out;
}

function putFile(name: string, data: Uint8Array) {
  const path = `${MUSIC}/${name}`;
  fs.files.set(path, data);
  return path;
}

// The service's import endpoints: no active job, jobs that finish at the first poll.
function importService({ job = 'pr_1', status = { status: 'complete', duration_seconds: 12.5, transcript: [[0, 2, 'Speaker 1', 'hello']] } as object } = {}) {
  server.use(
    http.get(`${API}/database/pre-recorded/active`, () => HttpResponse.json({ data: {} })),
    http.post(`${API}/database/pre-recorded/upload`, () => HttpResponse.json({ data: { job_id: job, status: 'queued' } })),
    http.post(`${API}/file/chunked/init`, () => HttpResponse.json({ data: { upload_id: 'up_1' } })),
    http.post(`${API}/file/chunked/upload`, async ({ request }) => {
      const last = (await formParts(request)).find((p) => p.name === 'is_last_chunk')?.value === 'true';
      return HttpResponse.json({ data: last ? { combined_file_path: 'uploads/up_1/combined.wav' } : { received: true } });
    }),
    http.post(`${API}/database/pre-recorded/upload-chunked`, () => HttpResponse.json({ data: { job_id: job } })),
    http.get(`${API}/database/pre-recorded/:id/status`, () => HttpResponse.json({ data: status })),
    http.post(`${API}/database/pre-recorded/:id/discard`, () => HttpResponse.json({ data: { discarded: true } })),
  );
}

function progressOf(run: () => Promise<void>) {
  const seen: number[] = [];
  const stop = useUploadStore.subscribe((s, before) => {
    if (s.progress !== null && s.progress !== before.progress) seen.push(s.progress);
  });
  return run().then(() => {
    stop();
    return seen;
  });
}

beforeEach(() => {
  fs = fakeFiles();
  native = installFakeNative({ commands: fs.commands });
  resetSettingsFileForTests();
  useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } as never });
  useLanguageStore.setState({ language: 'french' });
  useStoragePreferenceStore.setState({ preference: 'local' });
  useUploadStore.getState().reset();
  server.use(
    http.get(`${API}/enterprise/recording/policy`, () => HttpResponse.json({ data: {} })),
    http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ data: {} })),
  );
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await discardImport();
  vi.useRealTimers();
  useAuthStore.setState({ token: null, user: null });
  native.uninstall();
});

describe('checking the file', () => {
  it.each([
    ['notes', 'Unsupported file type ".notes". Use WAV, MP3 or M4A.'],
    ['take.flac', 'Unsupported file type ".flac". Use WAV, MP3 or M4A.'],
    ['Minutes.TXT', 'Unsupported file type ".txt". Use WAV, MP3 or M4A.'],
  ])('refuses %s', async (name, message) => {
    await startImport(`C:\\Users\\me\\${name}`);
    expect(store()).toMatchObject({ phase: 'error', error: message, fileName: null });
    expect(sent).toEqual([]);
  });

  it.each([
    [MAX_IMPORT_BYTES, 'Another upload is still being transcribed. Finish or discard it first.'],
    [MAX_IMPORT_BYTES + 1, 'That file is larger than the 1 GB limit.'],
  ])('takes %d bytes up to the active-job check only when at most 1 GiB', async (size, message) => {
    native.uninstall();
    native = installFakeNative({ commands: { ...fs.commands, 'fs.stat': () => ({ isFile: true, size }) } });
    server.use(http.get(`${API}/database/pre-recorded/active`, () => HttpResponse.json({ data: { job_id: 'pr_0', status: 'processing' } })));
    await startImport(`${MUSIC}/LONG.WAV`);
    expect(store()).toMatchObject({ phase: 'error', error: message, fileName: 'LONG.WAV', filePath: `${MUSIC}/LONG.WAV` });
  });

  it('lets a new import start beside an active job that is complete', async () => {
    importService();
    server.use(http.get(`${API}/database/pre-recorded/active`, () => HttpResponse.json({ data: { job_id: 'pr_0', status: 'complete' } })));
    await startImport(putFile('MEETING.MP3', bytes(100)));
    expect(store()).toMatchObject({ phase: 'ready', jobId: 'pr_1' });
  });
});

describe('uploading', () => {
  it('sends a file of exactly the threshold in one request, its own name and the language', async () => {
    importService();
    const data = bytes(CHUNKED_IMPORT_THRESHOLD);
    const seen = await progressOf(() => startImport(putFile('Board Call.wav', data)));
    expect(seen).toEqual([0, 50, 100]);
    expect(calls('/file/chunked/init')).toEqual([]);
    const [upload] = calls('/database/pre-recorded/upload');
    expect((await partsOf(upload.request)).map(([name, value]) => [name, name === 'idempotency_key' ? 'key' : value])).toEqual([
      ['audio_file', 'file:Board Call.wav'],
      ['file_name', 'Board Call.wav'],
      ['language', 'french'],
      ['idempotency_key', 'key'],
    ]);
    expect(upload.headers.get('authorization')).toBe('Bearer secret-token');
    expect(store()).toMatchObject({ phase: 'ready', jobId: 'pr_1', durationSeconds: 12.5, transcript: [{ start: 0, end: 2, speaker: 'Speaker 1', text: 'hello' }] });
  });

  it('sends one byte more in three chunks, each a range of the file read by the shell', async () => {
    importService();
    const data = bytes(CHUNKED_IMPORT_THRESHOLD + 1);
    const seen = await progressOf(() => startImport(putFile('long.wav', data)));
    expect(seen).toEqual([0, 33, 67, 100]);
    expect(await calls('/file/chunked/init')[0].request.json()).toEqual({
      total_chunks: 3, total_size_bytes: CHUNKED_IMPORT_THRESHOLD + 1, file_extension: 'wav', original_filename: 'long.wav', language: 'french', purpose: 'prerecorded',
    });
    const chunks = await Promise.all(calls('/file/chunked/upload').map(async (c) => (await formParts(c.request)).find((p) => p.name === 'chunk_file')!.bytes));
    expect(chunks.map((c) => c.length)).toEqual([IMPORT_CHUNK_BYTES, IMPORT_CHUNK_BYTES, 1]);
    const joined = new Uint8Array(data.length);
    chunks.reduce((at, c) => (joined.set(c, at), at + c.length), 0);
    expect(joined.every((v, i) => v === data[i])).toBe(true);
    const parts = await Promise.all(calls('/file/chunked/upload').map((c) => partsOf(c.request)));
    expect(parts.map((p) => p.slice(0, 4).map(([, v]) => v))).toEqual([
      ['up_1', '0', 'false', 'true'],
      ['up_1', '1', 'false', 'true'],
      ['up_1', '2', 'true', 'true'],
    ]);
    expect((await partsOf(calls('/database/pre-recorded/upload-chunked')[0].request)).slice(0, 3)).toEqual([
      ['combined_file_path', 'uploads/up_1/combined.wav'],
      ['file_name', 'long.wav'],
      ['language', 'french'],
    ]);
    expect(fs.openHandles()).toBe(0);
    expect(store().phase).toBe('ready');
  });

  it('fails a file that ends early, and an upload whose last answer has no combined path', async () => {
    importService();
    const path = putFile('shrunk.wav', bytes(CHUNKED_IMPORT_THRESHOLD + 1));
    native.uninstall();
    native = installFakeNative({ commands: { ...fs.commands, 'fs.stat': () => ({ isFile: true, size: CHUNKED_IMPORT_THRESHOLD + IMPORT_CHUNK_BYTES }) } });
    await startImport(path);
    expect(store()).toMatchObject({ phase: 'error', error: EARLY_END_MESSAGE });
    expect(calls('/file/chunked/upload')).toHaveLength(2);

    native.uninstall();
    native = installFakeNative({ commands: fs.commands });
    server.use(http.post(`${API}/file/chunked/upload`, () => HttpResponse.json({ data: { received: true } })));
    await startImport(putFile('other.wav', bytes(CHUNKED_IMPORT_THRESHOLD + 1)));
    expect(store()).toMatchObject({ phase: 'error', error: 'The server did not return a combined file path for the upload.' });
    expect(calls('/database/pre-recorded/upload-chunked')).toEqual([]);
    expect(fs.openHandles()).toBe(0);
  });

  it('shows the service’s own refusal', async () => {
    importService();
    server.use(http.post(`${API}/database/pre-recorded/upload`, () => HttpResponse.json({ message: 'Quota used up' }, { status: 403 })));
    await startImport(putFile('a.m4a', bytes(10)));
    expect(store()).toMatchObject({ phase: 'error', error: 'Quota used up' });
    expect(console.error).toHaveBeenCalledWith('[upload] failed:', expect.objectContaining({ name: 'ServiceRefusalError' }));
  });
});

describe('answers of every shape', () => {
  const malformed = { status: 'complete', duration_seconds: '12.5', transcript: [null, 'x', [0, 'a', { s: 1 }, 'hi'], { text: 'ok', speaker: { n: 1 } }] };
  it.each([
    { name: 'an active job without a readable id', active: { job_id: { id: 1 }, status: 5 }, outcome: { phase: 'ready', jobId: 'pr_1' } },
    { name: 'an upload answer without a job', upload: null, outcome: { phase: 'error', jobId: null } },
    { name: 'an upload answer whose job id is an object', upload: { job_id: { id: 1 } }, outcome: { phase: 'error', jobId: null } },
    {
      name: 'a finished job with text for numbers and unreadable segments',
      status: malformed,
      outcome: { phase: 'ready', durationSeconds: 12.5, transcript: [{ text: '' }, { text: '' }, { start: 0, text: 'hi' }, { text: 'ok' }] },
    },
    { name: 'a failed job whose detail is an object', status: { status: 'failed', error_detail: { code: 1 } }, outcome: { phase: 'error', error: 'Transcription failed.' } },
  ])('$name', async ({ active = {}, upload = { job_id: 'pr_1' } as object | null, status = { status: 'complete' } as object, outcome }) => {
    importService({ status });
    server.use(
      http.get(`${API}/database/pre-recorded/active`, () => HttpResponse.json({ data: active })),
      http.post(`${API}/database/pre-recorded/upload`, () => HttpResponse.json({ data: upload })),
    );
    const path = putFile('a.wav', bytes(10));
    await startImport(path);
    expect(store()).toMatchObject(outcome);
    expect([...fs.files.keys()]).toEqual([path]);
    expect(sent.filter((s) => s.method === 'POST').map((s) => s.url.pathname)).toEqual(['/api/database/pre-recorded/upload']);
  });
});

describe('polling the job', () => {
  const polls = () => calls('/database/pre-recorded/pr_1/status').length;
  // By the journal's count: a handler may be asked twice for one request.
  const statuses = (...answers: (object | 'refuse' | 'drop')[]) => {
    server.use(
      http.get(`${API}/database/pre-recorded/:id/status`, () => {
        const next = answers[Math.min(polls(), answers.length) - 1];
        if (next === 'drop') return HttpResponse.error();
        return next === 'refuse' ? HttpResponse.json({ details: 'No such job' }, { status: 404 }) : HttpResponse.json({ data: next });
      }),
    );
  };

  it.each([
    ['complete after two polls', [{ status: 'processing' }, { status: 'transcribing' }, { status: 'complete' }], { phase: 'ready', durationSeconds: 0 }, 3],
    ['failed with its detail', [{ status: 'failed', error_detail: 'No audio track' }], { phase: 'error', error: 'No audio track' }, 1],
    ['failed without one', [{ status: 'failed', error_detail: '' }], { phase: 'error', error: 'Transcription failed.' }, 1],
    ['a refused request', ['refuse' as const], { phase: 'error', error: 'No such job', jobId: 'pr_1' }, 1],
    ['complete after polls that got no answer', ['drop' as const, 'drop' as const, { status: 'complete' }], { phase: 'ready' }, 3],
  ])('ends %s', async (_case, answers, outcome, requests) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    importService();
    statuses(...answers);
    const done = startImport(putFile('a.wav', bytes(10)));
    for (let n = 1; n < requests; n++) {
      await eventually(() => expect(polls()).toBe(n));
      expect(store().phase).toBe('transcribing');
      await vi.advanceTimersByTimeAsync(IMPORT_POLL_INTERVAL_MS);
    }
    await done;
    expect(store()).toMatchObject(outcome);
    expect(polls()).toBe(requests);
  });

  // Asked again, these fail the same way: the import ends at the first, and the clock is never moved.
  it.each([
    ['a status answer that cannot be read', 'pr_1', [{ status: { step: 2 } }], UNREADABLE_STATUS_MESSAGE, 1],
    ['a job id no request can carry', '..', [], UNUSABLE_JOB_MESSAGE, 0],
  ])('ends at once on %s', async (_case, job, answers, error, requests) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    importService({ job });
    statuses(...answers);
    await startImport(putFile('a.wav', bytes(10)));
    expect(store()).toMatchObject({ phase: 'error', error, jobId: job });
    expect(sent.filter((s) => s.url.pathname.endsWith('/status'))).toHaveLength(requests);
  });

  it('follows its own job again when tried again after losing track of it; another job still refuses', async () => {
    importService();
    statuses('refuse', { status: 'complete', transcript: [[0, 1, '', 'resumed']] });
    const path = putFile('a.wav', bytes(10));
    await startImport(path);
    expect(store()).toMatchObject({ phase: 'error', jobId: 'pr_1' });

    server.use(http.get(`${API}/database/pre-recorded/active`, () => HttpResponse.json({ data: { job_id: 'pr_1', status: 'processing' } })));
    await startImport(path);
    expect(store()).toMatchObject({ phase: 'ready', jobId: 'pr_1', transcript: [{ text: 'resumed' }] });
    expect(calls('/database/pre-recorded/upload')).toHaveLength(1);

    await startImport(putFile('b.wav', bytes(10)));
    expect(store()).toMatchObject({ phase: 'error', error: 'Another upload is still being transcribed. Finish or discard it first.' });
  });

  it('gives up on a job still running after 30 minutes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    importService();
    statuses({ status: 'processing' });
    const started = Date.now();
    const done = startImport(putFile('a.wav', bytes(10)));
    await eventually(() => expect(polls()).toBe(1));
    vi.setSystemTime(started + IMPORT_POLL_TIMEOUT_MS - IMPORT_POLL_INTERVAL_MS - 1);
    await vi.advanceTimersByTimeAsync(IMPORT_POLL_INTERVAL_MS);
    await eventually(() => expect(polls()).toBe(2));
    expect(store().phase).toBe('transcribing');
    await vi.advanceTimersByTimeAsync(IMPORT_POLL_INTERVAL_MS);
    await done;
    expect(store()).toMatchObject({ phase: 'error', error: 'Transcription is taking longer than expected. Check back shortly.' });
    expect(polls()).toBe(2);
  });
});

describe('cancelling and signing out', () => {
  const signOut = () => {
    useAuthStore.setState({ token: null, user: null });
    useUploadStore.getState().reset();
  };

  it.each([
    ['cancel', () => void discardImport()],
    ['sign-out', signOut],
  ])('%s mid-upload aborts the chunk in flight and sends no more', async (_case, stop) => {
    importService();
    let aborted = false;
    let reached!: () => void;
    const inFlight = new Promise<void>((resolve) => (reached = resolve));
    server.use(
      http.post(`${API}/file/chunked/upload`, async ({ request }) => {
        reached();
        await new Promise((resolve) => request.signal.addEventListener('abort', resolve));
        aborted = true;
        return HttpResponse.error();
      }),
    );
    const done = startImport(putFile('long.wav', bytes(CHUNKED_IMPORT_THRESHOLD + 1)));
    await inFlight;
    stop();
    await done;
    await eventually(() => expect(aborted).toBe(true));
    expect(calls('/file/chunked/upload')).toHaveLength(1);
    expect(store()).toMatchObject({ phase: 'idle', fileName: null, error: null });
    expect(fs.openHandles()).toBe(0);
  });

  it.each([
    ['cancel', () => void discardImport(), 'Bearer secret-token'],
    ['sign-out', signOut, 'Bearer secret-token'],
  ])('%s while the job is being made lets the request finish and discards its job', async (_case, stop, bearer) => {
    importService({ job: 'pr_late' });
    let answer!: () => void;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    server.use(
      http.post(`${API}/database/pre-recorded/upload`, async () => {
        await answered;
        return HttpResponse.json({ data: { job_id: 'pr_late' } });
      }),
    );
    const done = startImport(putFile('a.wav', bytes(10)));
    await eventually(() => expect(calls('/database/pre-recorded/upload')).toHaveLength(1));
    stop();
    answer();
    await done;
    await eventually(() => expect(calls('/database/pre-recorded/pr_late/discard')).toHaveLength(1));
    expect(calls('/database/pre-recorded/pr_late/discard')[0].headers.get('authorization')).toBe(bearer);
    expect(calls('/database/pre-recorded/pr_late/status')).toEqual([]);
    expect(store().phase).toBe('idle');
  });

  it('stops polling, and a stale answer never reaches the next import', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    importService();
    server.use(http.get(`${API}/database/pre-recorded/pr_1/status`, () => HttpResponse.json({ data: { status: 'processing' } })));
    const first = startImport(putFile('old.wav', bytes(10)));
    await eventually(() => expect(store().phase).toBe('transcribing'));
    await discardImport();
    await first;
    expect(calls('/database/pre-recorded/pr_1/discard')).toHaveLength(1);

    server.use(
      http.post(`${API}/database/pre-recorded/upload`, () => HttpResponse.json({ data: { job_id: 'pr_2' } })),
      http.get(`${API}/database/pre-recorded/pr_2/status`, () => HttpResponse.json({ data: { status: 'processing' } })),
    );
    const second = startImport(putFile('new.wav', bytes(10)));
    await vi.advanceTimersByTimeAsync(3 * IMPORT_POLL_INTERVAL_MS);
    expect(calls('/database/pre-recorded/pr_1/status')).toHaveLength(1);
    expect(store()).toMatchObject({ phase: 'transcribing', jobId: 'pr_2', fileName: 'new.wav' });
    await discardImport();
    await second;
  });
});

describe('saving the import', () => {
  const ready = async (name = 'Board Call.MP3') => {
    importService();
    await startImport(putFile(name, bytes(64)));
    expect(store().phase).toBe('ready');
  };

  it('saves locally: the file copied by the shell under its own name, then registered as pre-recorded once across retries', async () => {
    await ready();
    let refuse = true;
    server.use(
      http.post(`${API}/database/upload`, () => (refuse ? HttpResponse.json({ message: 'Try later' }, { status: 503 }) : HttpResponse.json({ data: {} }))),
      http.get(`${API}/database/recording/:id`, () => HttpResponse.json({ data: { id: 'srv-9' } })),
    );
    expect(await saveImportedRecording('Board call', ['Team'], 'local')).toBe(false);
    expect(store()).toMatchObject({ phase: 'ready', error: 'Try later' });

    refuse = false;
    expect(await saveImportedRecording('Board call', ['Team'], 'local')).toBe(true);
    const [register] = calls('/database/upload');
    const body = await register.request.json();
    const folder = `/home/user/Downloads/Zorpavello/u1/${body.id}`;
    expect(body).toEqual({
      id: body.id, file_name: 'Board call', file_tags: 'Team', file_url: `${folder}/Board Call.MP3`, duration: 13, language: 'french',
      transcript_location: `${folder}/transcript.json`, recording_type: 'pre-recorded', pre_recorded_job_id: 'pr_1',
    });
    // The retry looked the recording up and found it: registered once, one folder.
    expect(calls('/database/upload')).toHaveLength(1);
    expect(calls(`/database/recording/${body.id}`)).toHaveLength(1);
    expect([...fs.files.keys()].filter((p) => p.startsWith('/home/user/Downloads')).sort()).toEqual([`${folder}/Board Call.MP3`, `${folder}/transcript.json`]);
    expect(fs.files.get(`${folder}/Board Call.MP3`)).toEqual(bytes(64));
    expect(JSON.parse(fs.text(`${folder}/transcript.json`)!)).toEqual({ segments: [{ start: 0, end: 2, speaker: 'Speaker 1', text: 'hello' }], summary: null, action_items: null });
    expect(native.callsOf('fs.copy_file')).toHaveLength(2);
    expect(native.callsOf('fs.read')).toEqual([]); // the shell reads the file as it sends it; the save copies it
    expect(store().phase).toBe('idle');
  });

  it('saves a file whose name is 230 bytes long', async () => {
    await ready(`${'n'.repeat(226)}.wav`);
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: { id: 'srv-1' } })));
    expect(await saveImportedRecording('Long', [], 'local')).toBe(true);
    expect([...fs.files.keys()].some((p) => p.endsWith(`/${'n'.repeat(226)}.wav`))).toBe(true);
  });

  it('uploads to the drive with the file’s own name and the job id, and a retry keeps the recording id', async () => {
    await ready();
    let status = 502;
    server.use(http.post(`${API}/database/cloud/upload`, () => (status === 200 ? HttpResponse.json({ data: { id: 'srv-2' } }) : new HttpResponse('Bad gateway', { status }))));
    expect(await saveImportedRecording('Board call', [], 'drive')).toBe(false);
    status = 200;
    expect(await saveImportedRecording('Board call', [], 'drive')).toBe(true);
    const parts = await Promise.all(calls('/database/cloud/upload').map(async (c) => Object.fromEntries(await partsOf(c.request))));
    expect(parts[1]).toMatchObject({
      audio_file: 'file:Board Call.MP3', file_name: 'Board call', cloud_provider: 'google', recording_type: 'pre-recorded', pre_recorded_job_id: 'pr_1', language: 'french',
    });
    expect(parts[1].existing_recording_id).toBe(parts[0].existing_recording_id);
    expect(parts[1].idempotency_key).not.toBe(parts[0].idempotency_key);
    expect([...fs.files.keys()].filter((p) => p.startsWith('/home/user/Downloads'))).toEqual([]);
  });

  it('keeps a refused save in the dialog and nothing of it parked', async () => {
    await ready();
    server.use(
      http.post(`${API}/database/upload`, () => HttpResponse.json({ message: 'Quota exceeded' }, { status: 403 })),
      http.get(`${API}/database/recording/:id`, () => HttpResponse.json({}, { status: 404 })),
    );
    expect(await saveImportedRecording('Board call', [], 'local')).toBe(false);
    expect(store()).toMatchObject({ phase: 'ready', error: 'Quota exceeded' });
    expect(await readPendingEntries()).toEqual([]);
  });

  it('refuses a local save without a signed-in user, and answers false without a job', async () => {
    await ready();
    useAuthStore.setState({ user: null });
    expect(await saveImportedRecording('x', [], 'local')).toBe(false);
    expect(store()).toMatchObject({ phase: 'ready', error: "You're signed out — sign in again to save this recording." });
    useUploadStore.getState().set({ jobId: null });
    expect(await saveImportedRecording('x', [], 'local')).toBe(false);
    expect(console.error).toHaveBeenCalledWith('[upload] save failed:', expect.any(Error));
  });
});
