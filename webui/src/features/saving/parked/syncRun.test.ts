import { AxiosError, AxiosHeaders } from 'axios';
import { http, HttpResponse } from 'msw';
import { resetSettingsFileForTests } from '../../../shared/session/settingsStore';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { ServiceRefusalError } from '../../library/recordings/api/serviceRefusalError';
import { useRecordingStore } from '../../take/recording/stores/useRecordingStore';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { API, partsOf, startServiceServer } from '../../../test/serviceServer';
import { enqueuePendingEntry, pendingEntryAsRecording, readPendingEntries, removePendingEntry } from './parkedQueue';
import { deletePendingAudio, deletePendingRecording } from './deleteParked';
import { resetPendingSyncForTests, runPendingSync, startPendingSync, SYNC_INTERVAL_MS } from './syncRun';
import { PermanentSyncError, type PendingSyncEntry } from './parkedEntry';
import { usePendingSyncStore } from './stores/usePendingSyncStore';
import { maySucceedLater } from './utils/failureKinds';
import { wavBytes } from '../../take/capture/pcm';
import { fillParkedGaps } from './fillGaps';
import { updateLocalTranscript } from '../storage/localRecordingStorage';
import { eventually } from '../../../test/waits';

vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: (await import('../../../test/shellFetch')).shellFetchPassThrough }));

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello';
let native: FakeNative;
let fs: FakeFiles;

beforeEach(() => {
  fs = fakeFiles();
  native = installFakeNative({ commands: fs.commands });
  resetSettingsFileForTests();
  resetPendingSyncForTests();
  useRecordingStore.getState().setSaveFailure(null);
  useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } });
  // A refused cloud upload asks whether the organisation allows it anywhere else: no policy here.
  server.use(http.get(`${API}/enterprise/recording/policy`, () =>
    HttpResponse.json({ data: { must_use_cloud: false, mobile_provider: '', storage_label: '', managed_storage: false } })));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  resetPendingSyncForTests();
  useAuthStore.setState({ token: null, user: null });
  native.uninstall();
});

function entry(id: string, fields: Partial<PendingSyncEntry> = {}): PendingSyncEntry {
  const userId = fields.userId ?? 'u1';
  return {
    id, userId, kind: 'register-local', title: `Take ${id}`, tags: ['Team'],
    audioPath: `${FOLDER}/${userId}/${id}/recording.wav`, audioFileName: 'recording.wav',
    transcriptPath: `${FOLDER}/${userId}/${id}/transcript.json`, durationSeconds: 4, language: 'english',
    recordingType: 'live', createdAt: '2026-01-01T00:00:00.000Z', attachments: [], attempts: 0, lastError: null,
    ...fields,
  };
}

// Parks in order, so the first one given is the oldest.
async function park(...entries: PendingSyncEntry[]) {
  for (const e of entries) {
    fs.files.set(e.audioPath, new Uint8Array([1, 2]));
    fs.files.set(e.transcriptPath, new TextEncoder().encode(JSON.stringify({ segments: [{ text: 'hi' }], summary: 'S', action_items: null })));
    await enqueuePendingEntry(e);
  }
}

const registered = () =>
  Promise.all(sent.filter((s) => s.url.pathname === '/api/database/upload').map(async (s) => ((await s.request.json()) as { id: string }).id));
const queued = async () => (await readPendingEntries()).map((e) => e.id);

describe('a sync run', () => {
  it('registers parked recordings oldest first and notifies once with the count', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })));
    await park(entry('a'), entry('b'));
    await runPendingSync();
    expect(await registered()).toEqual(['a', 'b']);
    expect(await queued()).toEqual([]);
    expect(native.callsOf('notification.notify').map((c) => c.args)).toEqual([
      { options: { title: '2 recordings synced', body: 'Saved while offline — now available on your account.' } },
    ]);
    expect(fs.files.has(entry('a').audioPath)).toBe(true);
  });

  it('ends at an unreachable service, counting the attempt, and leaves the newer entries for later', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.error()));
    await park(entry('a'), entry('b'), entry('c'));
    await runPendingSync();
    expect(await registered()).toEqual(['a']);
    const stored = await readPendingEntries();
    expect(stored.map((e) => [e.id, e.attempts])).toEqual([['c', 0], ['b', 0], ['a', 1]]);
  });

  it.each([
    ['503', () => HttpResponse.json({ message: 'maintenance' }, { status: 503 })],
    ['429', () => HttpResponse.json({ message: 'slow down' }, { status: 429 })],
  ])('keeps an entry parked through an outage answer (%s) and goes on with the rest', async (_status, outage) => {
    server.use(http.post(`${API}/database/upload`, async ({ request }) =>
      ((await request.clone().json()) as { id: string }).id === 'a' ? outage() : HttpResponse.json({ data: {} })));
    await park(entry('a'), entry('b'));
    await runPendingSync();
    expect((await readPendingEntries()).map((e) => [e.id, e.attempts])).toEqual([['a', 1]]);
    expect(useRecordingStore.getState().saveFailure).toBeNull();
  });

  it('counts a refused registration as synced when the service already has the recording', async () => {
    server.use(
      http.post(`${API}/database/upload`, () => HttpResponse.json({ message: 'Duplicate id' }, { status: 409 })),
      http.get(`${API}/database/recording/a`, () => HttpResponse.json({ data: { id: 'a' } })),
    );
    await park(entry('a'));
    await runPendingSync();
    expect(await queued()).toEqual([]);
    expect(native.callsOf('notification.notify')[0].args).toMatchObject({ options: { title: 'Recording synced' } });
  });

  it('keeps a refused registration parked with its files, shows the failure, and leaves it be until the next start', async () => {
    server.use(
      http.post(`${API}/database/upload`, () => HttpResponse.json({ message: 'Bad tags' }, { status: 400 })),
      http.get(`${API}/database/recording/a`, () => HttpResponse.json({ message: 'not found' }, { status: 404 })),
    );
    await park(entry('a'));
    await runPendingSync();
    expect(await queued()).toEqual(['a']);
    await runPendingSync();
    expect(await registered()).toEqual(['a']);
    expect(fs.files.has(entry('a').audioPath)).toBe(true);
    expect(useRecordingStore.getState().saveFailure).toEqual({
      recordingName: 'Take a',
      message: `Request failed with status code 400 The recording's files are kept on this computer in ${FOLDER}/u1/a.`,
    });
  });

  it('uploads a parked cloud save with its transcript, then removes the local copy', async () => {
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: { id: 'srv-a' } })));
    await park(entry('a', { kind: 'upload-cloud', cloudProvider: 'onedrive' }));
    await runPendingSync();
    const parts = Object.fromEntries(await partsOf(sent[0].request));
    expect(parts).toMatchObject({ cloud_provider: 'onedrive', existing_recording_id: 'a', transcript_data: '{"segments":[[0,0,"","hi"]],"summary":"S","action_items":null}' });
    expect(await queued()).toEqual([]);
    expect(fs.files.has(entry('a').audioPath)).toBe(false);
  });

  it.each([
    ['a refusal with a JSON body', () => HttpResponse.json({ message: 'Drive not connected' }, { status: 400 })],
    ['a proxy page that is not JSON', () => new HttpResponse('<html>413 Request Entity Too Large</html>', { status: 413 })],
  ])('keeps a refused cloud upload as a local recording: %s', async (_case, refusal) => {
    server.use(
      http.post(`${API}/database/cloud/upload`, refusal),
      http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })),
    );
    await park(entry('a', { kind: 'upload-cloud', cloudProvider: 'google' }));
    await runPendingSync();
    expect(await registered()).toEqual(['a']);
    expect(await queued()).toEqual([]);
    expect(fs.files.has(entry('a').audioPath)).toBe(true);
  });

  it('registers a parked cloud save whose audio is gone as a local recording', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })));
    await park(entry('a', { kind: 'upload-cloud', cloudProvider: 'google' }));
    fs.files.delete(entry('a').audioPath);
    await runPendingSync();
    expect(sent.map((s) => s.url.pathname)).toEqual(['/api/database/upload']);
    expect(await queued()).toEqual([]);
  });

  it('uploads parked photos, skipping one whose file is gone, and deletes each uploaded file', async () => {
    const photo = (name: string) => ({ path: `${FOLDER}/u1/a/attachments/${name}`, fileName: name, contentType: 'image/png', timestampSec: 2 });
    server.use(
      http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })),
      http.post(`${API}/database/recording/a/attachments`, () => new HttpResponse(null, { status: 201 })),
    );
    await park(entry('a', { attachments: [photo('1_x.png'), photo('2_y.png')] }));
    fs.files.set(photo('2_y.png').path, new Uint8Array([7]));
    await runPendingSync();
    expect(sent.filter((s) => s.url.pathname.endsWith('/attachments'))).toHaveLength(1);
    expect(fs.files.has(photo('2_y.png').path)).toBe(false);
    expect(console.warn).not.toHaveBeenCalledWith('[pendingSync] parked attachment upload failed:', expect.anything(), expect.anything());
  });

  it('syncs only the signed-in user’s entries and leaves the others stored', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })));
    await park(entry('theirs', { userId: 'u2' }), entry('mine'));
    await runPendingSync();
    expect(await registered()).toEqual(['mine']);
    expect(await queued()).toEqual(['theirs']);
    expect(usePendingSyncStore.getState().entries).toEqual([]);
  });
});

describe('queue changes', () => {
  it('keeps every change when a park and a removal interleave', async () => {
    await park(entry('old'));
    await Promise.all([enqueuePendingEntry(entry('new')), removePendingEntry('old'), enqueuePendingEntry(entry('newer'))]);
    expect(await queued()).toEqual(['newer', 'new']);
  });

  it('deletes a parked recording’s files, but none outside its own folder', async () => {
    const outside = '/home/user/Documents/notes.txt';
    fs.files.set(outside, new Uint8Array([1]));
    await park(entry('a', { transcriptPath: `${FOLDER}/u1/a/../../../../Documents/notes.txt` }));
    await deletePendingRecording('a');
    expect(await queued()).toEqual([]);
    expect(fs.files.has(entry('a').audioPath)).toBe(false);
    expect(fs.files.has(outside)).toBe(true);
  });

  it('waits for a run that is bringing the recording over, then deletes it on the service too', async () => {
    let release!: () => void;
    const registering = new Promise<void>((resolve) => (release = resolve));
    server.use(
      http.post(`${API}/database/upload`, async () => {
        await registering;
        return HttpResponse.json({ data: {} });
      }),
      http.get(`${API}/database/recording/a`, () => HttpResponse.json({ data: { id: 'a' } })),
      http.delete(`${API}/database/recording/a`, () => HttpResponse.json({ data: null })),
    );
    await park(entry('a'));
    const run = runPendingSync();
    await eventually(() => expect(sent.some((s) => s.url.pathname === '/api/database/upload')).toBe(true));
    const deleting = deletePendingRecording('a');
    release();
    await Promise.all([run, deleting]);
    expect(sent.filter((s) => s.method === 'DELETE').map((s) => s.url.pathname)).toEqual(['/api/database/recording/a']);
    expect(await queued()).toEqual([]);
    expect(fs.files.has(entry('a').audioPath)).toBe(false);
  });

  it('deletes a parked recording’s audio on the service once the sync registered it, and only once', async () => {
    let audioDeleted = false;
    server.use(
      http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })),
      http.get(`${API}/database/recording/a`, () => HttpResponse.json({ data: { id: 'a', is_audio_file_deleted: audioDeleted } })),
      http.delete(`${API}/database/recording/a/audio`, () => {
        if (audioDeleted) return HttpResponse.json({ message: 'already deleted' }, { status: 409 });
        audioDeleted = true;
        return HttpResponse.json({ data: {} });
      }),
    );
    await park(entry('a'));
    await deletePendingAudio('a');
    expect(sent.filter((s) => s.method !== 'GET')).toEqual([]);
    expect(pendingEntryAsRecording((await readPendingEntries())[0])).toMatchObject({ is_audio_file_deleted: true });
    await runPendingSync();
    expect(await queued()).toEqual([]);
    expect(audioDeleted).toBe(true);

    // A run that brought it over before the mark: the service is asked directly, after the run.
    audioDeleted = false;
    let release!: () => void;
    const registering = new Promise<void>((resolve) => (release = resolve));
    server.use(http.post(`${API}/database/upload`, async () => {
      await registering;
      return HttpResponse.json({ data: {} });
    }));
    await park(entry('a'));
    const run = runPendingSync();
    await eventually(() => expect(sent.filter((s) => s.url.pathname === '/api/database/upload')).toHaveLength(2));
    const deleting = deletePendingAudio('a');
    release();
    await Promise.all([run, deleting]);
    expect(audioDeleted).toBe(true);
    expect(sent.filter((s) => s.method === 'DELETE')).toHaveLength(2);
    expect(useRecordingStore.getState().saveFailure).toBeNull();
  });

  it('deleting an id the user does not own removes the stored entry and no file', async () => {
    await park(entry('theirs', { userId: 'u2' }));
    await deletePendingRecording('theirs');
    expect(await queued()).toEqual([]);
    expect(fs.files.has(entry('theirs', { userId: 'u2' }).audioPath)).toBe(true);
  });

  it('shows a parked entry as a local recording', () => {
    expect(pendingEntryAsRecording(entry('a'))).toEqual({
      id: 'a', file_name: 'Take a', file_tags: ['Team'], created_at: '2026-01-01T00:00:00.000Z', duration: 4,
      file_location: 'local', file_url: entry('a').audioPath, transcript_location: entry('a').transcriptPath,
      recording_type: 'live', pending_sync: true,
    });
  });
});

describe('an ended session and outages', () => {
  it('a 401 ends the run and keeps every entry, attempts not counted; they sync when the same user signs in again', async () => {
    let session = 'expired';
    server.use(http.post(`${API}/database/upload`, () =>
      session === 'expired' ? HttpResponse.json({ message: 'expired' }, { status: 401 }) : HttpResponse.json({ data: {} })));
    await park(entry('a'), entry('b'), entry('c', { kind: 'upload-cloud', cloudProvider: 'google' }));
    startPendingSync();
    await eventually(() => expect(useAuthStore.getState().token).toBeNull());
    await eventually(() => expect(usePendingSyncStore.getState().syncing).toBe(false));
    expect((await readPendingEntries()).map((e) => [e.id, e.kind, e.attempts])).toEqual([['c', 'upload-cloud', 0], ['b', 'register-local', 0], ['a', 'register-local', 0]]);
    expect(sent.map((r) => r.url.pathname)).toEqual(['/api/database/upload']);
    expect(useRecordingStore.getState().saveFailure).toBeNull();

    session = 'new';
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: {} })));
    useAuthStore.setState({ token: 'fresh-token', user: { id: 'u1' } });
    await eventually(async () => expect(await queued()).toEqual([]));
    expect(await registered()).toEqual(['a', 'a', 'b']);
  });

  it('backs an outage off 1, 2, 4 minutes, honours Retry-After and is capped at an hour', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      let retryAfter: string | null = null;
      let up = false;
      server.use(http.post(`${API}/database/upload`, () =>
        up ? HttpResponse.json({ data: {} }) : HttpResponse.json({}, { status: 503, headers: retryAfter ? { 'Retry-After': retryAfter } : {} })));
      await park(entry('a'));
      const uploads = () => sent.filter((r) => r.url.pathname === '/api/database/upload').length;
      // Runs just before the wait is over and just after it: only the second one uploads.
      const triesAt = async (minutes: number) => {
        const before = uploads();
        vi.setSystemTime(Date.now() + minutes * 60_000 - 1);
        await runPendingSync();
        const early = uploads() - before;
        vi.setSystemTime(Date.now() + 1);
        await runPendingSync();
        return [early, uploads() - before];
      };
      await runPendingSync();
      expect(await triesAt(1)).toEqual([0, 1]);
      expect(await triesAt(2)).toEqual([0, 1]);
      retryAfter = '7200';
      expect(await triesAt(4)).toEqual([0, 1]);
      retryAfter = '90';
      expect(await triesAt(60)).toEqual([0, 1]);
      up = true;
      expect(await triesAt(1.5)).toEqual([0, 1]);
      expect(await queued()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps a refused cloud upload parked for the cloud when the organisation requires its storage', async () => {
    server.use(
      http.get(`${API}/enterprise/recording/policy`, () =>
        HttpResponse.json({ data: { must_use_cloud: true, mobile_provider: 's3', storage_label: '', managed_storage: true } })),
      http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ message: 'Storage full' }, { status: 403 })),
    );
    await park(entry('a', { kind: 'upload-cloud', cloudProvider: 's3' }));
    await runPendingSync();
    expect((await readPendingEntries()).map((e) => [e.id, e.kind])).toEqual([['a', 'upload-cloud']]);
    expect(await registered()).toEqual([]);
  });
});

describe('triggers', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })));
  });
  afterEach(() => vi.useRealTimers());

  it('tries every 60 s only while the user has entries', async () => {
    await park(entry('theirs', { userId: 'u2' }));
    useAuthStore.setState({ token: null, user: null });
    startPendingSync();
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS * 2);
    expect(sent).toHaveLength(0);

    useAuthStore.setState({ token: 'secret-token', user: { id: 'u2' } });
    await eventually(async () => expect(await queued()).toEqual([]));
    await park(entry('later', { userId: 'u2' }));
    await eventually(() => expect(usePendingSyncStore.getState().entries).toHaveLength(1));
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS);
    await eventually(async () => expect(await queued()).toEqual([]));
    expect(await registered()).toEqual(['theirs', 'later']);
  });

  it('tries when the window comes back online', async () => {
    startPendingSync();
    await eventually(() => expect(native.callsOf('store.get').length).toBeGreaterThan(0));
    await park(entry('a'));
    window.dispatchEvent(new Event('online'));
    await eventually(async () => expect(await queued()).toEqual([]));
  });
});

function axiosError(status?: number) {
  const config = { headers: new AxiosHeaders() };
  return new AxiosError('failed', 'ERR', config, {}, status === undefined ? undefined : { status, statusText: '', data: {}, headers: {}, config });
}

it.each([
  ['no answer from the service client', axiosError(), true],
  ['a 500 answer', axiosError(500), true],
  ['a 408 answer', axiosError(408), true],
  ['a 429 answer', axiosError(429), true],
  ['a 400 refusal', axiosError(400), false],
  ['a 404 refusal', axiosError(404), false],
  ['the shell fetch’s own rejection', 'error sending request', true],
  ['a body that is not JSON', new SyntaxError('Unexpected token <'), true],
  ['an upload refusal', new ServiceRefusalError(403, null), false],
  ['an upload outage', new ServiceRefusalError(502, null), true],
  ['an ended session', axiosError(401), true],
  ['an upload with an ended session', new ServiceRefusalError(401, null), true],
  ['audio that is gone', new PermanentSyncError('gone'), false],
])('maySucceedLater: %s', (_case, error, expected) => {
  expect(maySucceedLater(error)).toBe(expected);
});

describe('stretches parked without text', () => {
  // A parked take of 3 s with 1 to 2.5 s untranscribed; the engine answers each piece once `release` is called (at once unless held).
  function parkWithGap(id: string, fields: Partial<PendingSyncEntry> = {}) {
    const e = entry(id, fields);
    fs.files.set(e.audioPath, wavBytes([new Int16Array(48_000)]));
    fs.files.set(e.transcriptPath, new TextEncoder().encode(JSON.stringify({
      segments: [{ text: 'before', start: 0, end: 1 }, { text: 'after', start: 2.5, end: 3 }], summary: 'S', action_items: null, untranscribed: [{ start: 1, end: 2.5 }],
    })));
    return enqueuePendingEntry(e).then(() => e);
  }
  function engine(held = false) {
    native.uninstall();
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    const heard: number[] = [];
    native = installFakeNative({
      commands: {
        ...fs.commands,
        offline_whisper_warmup: () => null,
        offline_whisper_transcribe: async (body) => {
          heard.push(((body as Uint8Array).length - 44) / 32_000);
          if (held) await released;
          return { text: 'gap', segments: [{ start: 0.25, end: 1, text: 'from the gap' }], duration_seconds: 1.5 };
        },
      },
    });
    resetSettingsFileForTests();
    return { heard, release };
  }

  it('fills the gap of a cloud-bound recording before its upload, once, and writes nothing into the emptied folder', async () => {
    const { heard } = engine();
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: { id: 'srv-a' } })));
    const e = await parkWithGap('a', { kind: 'upload-cloud', cloudProvider: 'onedrive' });
    // At start the fill runs beside the sync.
    await Promise.all([fillParkedGaps(), runPendingSync()]);
    const parts = Object.fromEntries(await partsOf(sent[0].request));
    expect(JSON.parse(parts.transcript_data).segments.map((s: unknown[]) => s[3])).toEqual(['before', 'from the gap', 'after']);
    expect(heard).toEqual([1.5]);
    expect(fs.files.has(e.transcriptPath)).toBe(false);
    expect(fs.files.has(e.audioPath)).toBe(false);
  });

  it('merges into what the file holds by then, and stops when the recording is deleted meanwhile', async () => {
    for (const meanwhile of ['renamed', 'deleted'] as const) {
      fs.files.clear();
      const { heard, release } = engine(true);
      const e = await parkWithGap(meanwhile);
      const filling = fillParkedGaps();
      await eventually(() => expect(heard).toHaveLength(1));
      if (meanwhile === 'renamed') await updateLocalTranscript(e.transcriptPath, { speakers: { 0: 'Ada' } });
      else await deletePendingRecording(e.id);
      release();
      await filling;
      if (meanwhile === 'deleted') {
        expect(fs.files.has(e.transcriptPath)).toBe(false);
        continue;
      }
      expect(JSON.parse(fs.text(e.transcriptPath)!)).toMatchObject({
        segments: [{ text: 'before' }, { text: 'from the gap', start: 1.25 }, { text: 'after' }],
        speakers: { 0: 'Ada' },
        untranscribed: [],
      });
    }
  });
});

describe('a run and its user', () => {
  it('ends when its user signs out or another signs in: no entry of theirs goes with the next token', async () => {
    let switched = false;
    server.use(http.post(`${API}/database/upload`, () => {
      if (!switched) {
        switched = true;
        useAuthStore.setState({ token: 'token-of-b', user: { id: 'u2' } });
      }
      return HttpResponse.json({ data: {} });
    }));
    await park(entry('a1'), entry('a2'), entry('b1', { userId: 'u2' }));
    await runPendingSync();
    const tokens = () => sent.filter((s) => s.url.pathname === '/api/database/upload').map((s) => s.request.headers.get('authorization'));
    expect(tokens()).toEqual(['Bearer secret-token']);
    expect(await queued()).toEqual(['b1', 'a2']);

    // B's own run.
    await runPendingSync();
    expect(tokens()).toEqual(['Bearer secret-token', 'Bearer token-of-b']);
    expect(await registered()).toEqual(['a1', 'b1']);
    expect(await queued()).toEqual(['a2']);
  });
});
