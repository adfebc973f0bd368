import { http, HttpResponse } from 'msw';
import { resetSettingsFileForTests } from '../../../shared/session/settingsStore';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { workUnderWay } from '../../take/recording/quitWaits';
import { RecordingController } from '../../take/recording/recordingController';
import { Take } from '../../take/recording/take';
import { useRecordingStore, type SessionAttachment } from '../../take/recording/stores/useRecordingStore';
import { readPendingEntries, refreshPendingSyncStore } from '../parked/parkedQueue';
import { usePendingSyncStore, waitingToSync } from '../parked/stores/usePendingSyncStore';
import { deletePendingRecording } from '../parked/deleteParked';
import { resetPendingSyncForTests, runPendingSync } from '../parked/syncRun';
import { wavBytes } from '../../take/capture/pcm';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { API, partsOf, startServiceServer } from '../../../test/serviceServer';
import { flushPendingSaves, runSaveJob, saveForExit, saveInBackground, type SaveSnapshot } from './sessionSaver';
import { useStoragePreferenceStore } from './stores/useStoragePreferenceStore';
import { eventually } from '../../../test/waits';

vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: (await import('../../../test/shellFetch')).shellFetchPassThrough }));

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/u1/rec-1';
let native: FakeNative;
let fs: FakeFiles;

const photo = (id: string): SessionAttachment => ({
  id, fileName: `${id}.png`, contentType: 'image/png', bytes: new Uint8Array([5]), timestampSec: 3, previewUrl: `blob:${id}`,
});

const snapshot = (fields: Partial<SaveSnapshot> = {}): SaveSnapshot => ({
  title: 'Standup', tags: ['Team'], destinationOverride: null, wav: new Blob([new Uint8Array([82, 73, 70, 70])]),
  recordingId: 'rec-1', ownerId: 'u1', language: 'english', segments: [{ text: 'hello', start: 0, end: 1 }], durationSeconds: 7,
  attachments: [], ...fields,
});

const policy = (mobile_provider = '') => http.get(`${API}/enterprise/recording/policy`, () =>
  HttpResponse.json({ data: { must_use_cloud: mobile_provider !== '', mobile_provider, storage_label: '', managed_storage: true } }));
const paths = () => sent.map((s) => `${s.method} ${s.url.pathname}`).filter((p) => !p.includes('/agent/') && !p.includes('/policy'));
const queue = async () => (await readPendingEntries()).map((e) => [e.id, e.kind, e.cloudProvider ?? null]);

beforeEach(() => {
  fs = fakeFiles();
  native = installFakeNative({ commands: fs.commands });
  resetSettingsFileForTests();
  resetPendingSyncForTests();
  useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } });
  useStoragePreferenceStore.setState({ preference: 'local' });
  useRecordingStore.getState().reset();
  useRecordingStore.getState().setSaveFailure(null);
  server.use(policy(), http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ data: {} })));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  useAuthStore.setState({ token: null, user: null });
  native.uninstall();
});

describe('runSaveJob', () => {
  it('saves locally: files in the recording folder, then registration with their paths', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: { id: 'rec-1' } })));
    const taken = snapshot();
    expect(await runSaveJob(taken)).toBe('saved');
    // The job let its one copy of the audio go once nothing needed it.
    expect(taken.wav).toBeNull();
    expect(fs.files.get(`${FOLDER}/recording.wav`)).toEqual(new Uint8Array([82, 73, 70, 70]));
    expect(fs.text(`${FOLDER}/transcript.json`)).toBe('{"segments":[{"text":"hello","start":0,"end":1}],"summary":null,"action_items":null}');
    expect(paths()).toEqual(['POST /api/database/upload']);
    expect(await sent.find((s) => s.url.pathname === '/api/database/upload')!.request.json()).toMatchObject({
      id: 'rec-1', file_url: `${FOLDER}/recording.wav`, transcript_location: `${FOLDER}/transcript.json`, duration: 7,
    });
    expect(await queue()).toEqual([]);
  });

  it.each([
    ['the dialog’s Google Drive', 'drive', '', 'google'],
    ['the organisation’s storage over the dialog’s choice', 'local', 's3', 's3'],
  ] as const)('uploads to %s and keeps no local copy', async (_case, override, forced, provider) => {
    server.use(policy(forced), http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: { id: 'srv-1' } })));
    expect(await runSaveJob(snapshot({ destinationOverride: override }))).toBe('saved');
    const parts = await partsOf(sent.find((s) => s.url.pathname === '/api/database/cloud/upload')!.request);
    expect(Object.fromEntries(parts)).toMatchObject({ cloud_provider: provider, existing_recording_id: 'rec-1', file_name: 'Standup' });
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(false);
    expect(await queue()).toEqual([]);
  });

  it('has the take on disk and parked before the upload starts, so a quit mid-upload loses nothing', async () => {
    let seenAtUpload: unknown[] = [];
    server.use(http.post(`${API}/database/cloud/upload`, async () => {
      seenAtUpload = [await queue(), fs.files.has(`${FOLDER}/recording.wav`), fs.files.has(`${FOLDER}/attachments/p1_p1.png`)];
      return HttpResponse.json({ data: {} });
    }), http.post(`${API}/database/recording/rec-1/attachments`, () => new HttpResponse(null, { status: 201 })));
    await runSaveJob(snapshot({ destinationOverride: 'onedrive', attachments: [photo('p1')] }));
    expect(seenAtUpload).toEqual([[['rec-1', 'upload-cloud', 'onedrive']], true, true]);
    expect(fs.files.has(`${FOLDER}/attachments/p1_p1.png`)).toBe(false);
  });

  it.each([
    ['delivered at once is never counted as waiting', () => HttpResponse.json({ data: { id: 'rec-1' } }), 'saved', [0]],
    ['the service cannot be reached for is counted once its try failed', () => HttpResponse.error(), 'deferred', [0, 1]],
  ] as const)("Home's sync badge: a save %s", async (_case, answer, result, counts) => {
    server.use(http.post(`${API}/database/upload`, answer));
    const seen: number[] = [];
    const unsubscribe = usePendingSyncStore.subscribe((state) => {
      if (seen.at(-1) !== waitingToSync(state)) seen.push(waitingToSync(state));
    });
    try {
      expect(await runSaveJob(snapshot())).toBe(result);
    } finally {
      unsubscribe();
    }
    expect(seen).toEqual(counts);
  });

  it('parks a local save the service cannot be reached for', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.error()));
    expect(await runSaveJob(snapshot({ attachments: [photo('p1')] }))).toBe('deferred');
    const [entry] = await readPendingEntries();
    expect(entry).toMatchObject({
      id: 'rec-1', userId: 'u1', kind: 'register-local', audioPath: `${FOLDER}/recording.wav`, transcriptPath: `${FOLDER}/transcript.json`,
      attachments: [{ path: `${FOLDER}/attachments/p1_p1.png`, fileName: 'p1.png', contentType: 'image/png', timestampSec: 3 }], attempts: 0,
    });
    expect(console.warn).toHaveBeenCalledWith('[recording] backend unreachable — "Standup" kept on this device, sync queued');
  });

  it('parks a cloud save the service cannot be reached for, with its provider', async () => {
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.error()));
    expect(await runSaveJob(snapshot({ destinationOverride: 'drive' }))).toBe('deferred');
    expect(await queue()).toEqual([['rec-1', 'upload-cloud', 'google']]);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(true);
  });

  it('keeps a refused cloud save on this computer as a registered local recording', async () => {
    server.use(
      http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ message: 'Drive not connected' }, { status: 400 })),
      http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })),
    );
    expect(await runSaveJob(snapshot({ destinationOverride: 'drive' }))).toBe('saved');
    expect(paths()).toEqual(['POST /api/database/cloud/upload', 'POST /api/database/upload']);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(true);
    expect(await queue()).toEqual([]);
  });

  it('fails a refused local save, keeping its files and its entry, and says where the files are', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ message: 'Quota exceeded' }, { status: 403 })));
    await expect(runSaveJob(snapshot())).rejects.toMatchObject({
      message: `Quota exceeded The recording's files are kept on this computer in ${FOLDER}.`,
      cause: { response: { status: 403 } },
    });
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(true);
    // Its only record stays: it is listed and can be opened or deleted.
    expect(await queue()).toEqual([['rec-1', 'register-local', null]]);
  });

  it('uploads the other photos when one fails', async () => {
    server.use(
      http.post(`${API}/database/upload`, () => HttpResponse.json({ data: { id: 'srv-9' } })),
      http.post(`${API}/database/recording/srv-9/attachments`, async ({ request }) =>
        ((await request.formData()).get('file') as File).name === 'p2.png' ? HttpResponse.json({}, { status: 500 }) : new HttpResponse(null, { status: 201 })),
    );
    expect(await runSaveJob(snapshot({ attachments: [photo('p1'), photo('p2'), photo('p3')] }))).toBe('saved');
    expect(paths().filter((p) => p.endsWith('/attachments'))).toHaveLength(3);
  });

  it('saves a take without audio at once, sending nothing', async () => {
    expect(await runSaveJob(snapshot({ wav: null }))).toBe('saved');
    expect(sent).toHaveLength(0);
  });

  it('refuses a take that nobody owns when nobody is signed in', async () => {
    useAuthStore.setState({ token: null, user: null });
    await expect(runSaveJob(snapshot({ ownerId: null }))).rejects.toThrow("You're signed out — sign in again to save this recording.");
  });

  it.each([
    ['signed out', null, null],
    ['another user signed in', 'tok-2', { id: 'u2' }],
  ])('writes and parks a take for the user who started it when %s, sending nothing', async (_case, token, user) => {
    useAuthStore.setState({ token, user });
    useStoragePreferenceStore.setState({ preference: 'drive' });
    expect(await runSaveJob(snapshot({ attachments: [photo('p1')] }))).toBe('deferred');
    expect(sent).toHaveLength(0);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(true);
    expect(await readPendingEntries()).toMatchObject([{ id: 'rec-1', userId: 'u1', kind: 'upload-cloud', cloudProvider: 'google', attachments: [{ fileName: 'p1.png' }] }]);
  });
});

// A real controller holding a take of two samples, as at the end of capture.
function controller(c = new RecordingController()): RecordingController {
  const take = new Take(crypto.randomUUID(), 'u1', 'english', 'en');
  take.append(new Int16Array([1, 2]));
  take.durationSeconds = 3;
  take.audio = { wav: wavBytes(take.chunks) };
  c.take = take;
  return c;
}

const notifications = () => native.callsOf('notification.notify').map((c) => (c.args as { options: { title: string; body: string } }).options);

describe('saving in the background', () => {
  it('releases the session at once and reports the outcome by notification', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })));
    const c = controller();
    useRecordingStore.getState().setStatus('reviewing');
    saveInBackground(c, 'Standup');
    expect(useRecordingStore.getState().status).toBe('idle');
    expect(c.take).toBeNull();
    expect(workUnderWay()).toBe(1);
    expect(native.callsOf('webview.collect_garbage')).toHaveLength(0);
    await flushPendingSaves();
    // Once the job has let the take go, it is collected at once.
    expect(native.callsOf('webview.collect_garbage')).toHaveLength(1);
    expect(notifications()).toEqual([
      { title: 'Recording stopped', body: 'Saving in the background…' },
      { title: 'Recording saved', body: 'Standup' },
    ]);
  });

  it('keeps a take the disk could not take: Home offers Save Again, which writes it once there is room', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })));
    fs.failWrites(/recording\.wav/);
    const c = controller();
    const folder = `/home/user/Downloads/Zorpavello/u1/${c.meetingId}`;
    saveInBackground(c, 'Standup');
    await flushPendingSaves();
    const failure = useRecordingStore.getState().saveFailure!;
    expect(failure).toMatchObject({ recordingName: 'Standup', message: expect.stringMatching(/^It could not be written to this computer \(No space left on device: .*\)\. It is kept until you save it again or quit\.$/) });
    expect(notifications().at(-1)).toEqual({ title: "Couldn't save recording", body: 'Standup' });
    expect(await queue()).toEqual([]);

    fs.failWrites(null);
    failure.retry!();
    expect(useRecordingStore.getState().saveFailure).toBeNull();
    await flushPendingSaves();
    expect(fs.files.get(`${folder}/recording.wav`)?.length).toBe(44 + 4);
    expect(notifications().at(-1)).toEqual({ title: 'Recording saved', body: 'Standup' });
    expect(paths()).toEqual(['POST /api/database/upload']);
  });

  it('the quit tries an unwritten take once more and parks it', async () => {
    fs.failWrites(/recording\.wav/);
    const c = controller();
    const id = c.meetingId;
    saveInBackground(c, 'Standup');
    await flushPendingSaves();
    fs.failWrites(null);
    await saveForExit(c);
    expect(await queue()).toEqual([[id, 'register-local', null]]);
    expect(sent).toHaveLength(0);
  });

  it('signed out: parks the take for its user and says it syncs after sign-in', async () => {
    useAuthStore.setState({ token: null, user: null });
    const c = controller();
    const id = c.meetingId;
    saveInBackground(c, 'Standup');
    await flushPendingSaves();
    expect(sent).toHaveLength(0);
    expect(await queue()).toEqual([[id, 'register-local', null]]);
    expect(notifications().at(-1)).toEqual({ title: 'Saved on this device', body: '"Standup" will sync after you sign in again.' });
    expect(useRecordingStore.getState().saveFailure).toBeNull();
  });

  it('waits at exit for every background save', async () => {
    let answer!: () => void;
    const gate = new Promise<void>((resolve) => (answer = resolve));
    server.use(http.post(`${API}/database/upload`, async () => {
      await gate;
      return HttpResponse.json({ data: {} });
    }));
    const c = controller();
    saveInBackground(c, 'One');
    saveInBackground(controller(c), 'Two');
    let done = false;
    const exit = saveForExit(c).then(() => (done = true));
    await eventually(() => expect(paths()).toHaveLength(2));
    expect(done).toBe(false);
    answer();
    await exit;
    expect(workUnderWay()).toBe(0);
  });
});

describe('never losing a take', () => {
  const gate = () => {
    let open!: () => void;
    const shut = new Promise<void>((resolve) => (open = resolve));
    return { shut, open };
  };

  it('writes and parks before the policy lookup, and saves by the preference when the lookup stalls', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // The lookup is answered only once the test is over, long after the save stopped waiting.
    let answerLookup = () => {};
    try {
      let atLookup: unknown[] = [];
      server.use(
        http.get(`${API}/enterprise/recording/policy`, async () => {
          atLookup = [fs.files.has(`${FOLDER}/recording.wav`), fs.files.has(`${FOLDER}/transcript.json`), await queue()];
          return new Promise<Response>((resolve) => (answerLookup = () => resolve(HttpResponse.json({ data: {} }))));
        }),
        http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })),
      );
      const job = runSaveJob(snapshot());
      await eventually(() => expect(atLookup).toEqual([true, true, [['rec-1', 'register-local', null]]]));
      await vi.advanceTimersByTimeAsync(10_000);
      expect(await job).toBe('saved');
      expect(paths()).toEqual(['POST /api/database/upload']);
      expect(await queue()).toEqual([]);
    } finally {
      answerLookup();
      vi.useRealTimers();
    }
  });

  it('re-parks for the cloud when the policy demands it, and keeps a refused upload parked for it', async () => {
    server.use(
      policy('s3'),
      http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ message: 'Storage quota reached' }, { status: 403 })),
    );
    expect(await runSaveJob(snapshot())).toBe('kept');
    expect(await queue()).toEqual([['rec-1', 'upload-cloud', 's3']]);
    expect(paths()).toEqual(['POST /api/database/cloud/upload']);
    expect(notifications().at(-1)).toEqual({
      title: 'Saved on this device',
      body: '"Standup" could not go to the cloud (Storage quota reached); it is kept on this computer.',
    });
  });

  it('tells the user why a refused cloud save was kept on this computer', async () => {
    server.use(
      http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ message: 'Drive not connected' }, { status: 400 })),
      http.post(`${API}/database/upload`, () => HttpResponse.json({ data: {} })),
    );
    expect(await runSaveJob(snapshot({ destinationOverride: 'drive' }))).toBe('saved');
    expect(notifications().at(-1)?.body).toBe('"Standup" could not go to the cloud (Drive not connected); it is kept on this computer.');
  });

  it('keeps a take parked when the session ends during its save (401)', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ message: 'expired' }, { status: 401 })));
    expect(await runSaveJob(snapshot())).toBe('deferred');
    expect(await queue()).toEqual([['rec-1', 'register-local', null]]);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(true);
    await eventually(() => expect(useAuthStore.getState().token).toBeNull());
  });

  it('sign-out waits until a background save has written, parked and delivered its take', async () => {
    const { recordingController } = await import('../../take/recording/recordingController');
    const { waitForSavesAtSignOut } = await import('./waitForSavesAtSignOut');
    waitForSavesAtSignOut();
    const disk = gate();
    const write = fs.commands['fs.write_file'];
    native.uninstall();
    native = installFakeNative({ commands: { ...fs.commands, 'fs.write_file': async (a, h) => (await disk.shut, write(a, h)) } });
    server.use(http.post(`${API}/database/upload`, ({ request }) =>
      request.headers.get('authorization') ? HttpResponse.json({ data: {} }) : HttpResponse.json({}, { status: 401 })));

    const c = controller(recordingController);
    saveInBackground(c, 'Standup');
    let signedOut = false;
    const logout = useAuthStore.getState().logout().then(() => (signedOut = true));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(signedOut).toBe(false);
    disk.open();
    await logout;
    // Delivered for its owner while the session was still theirs.
    expect(await queue()).toEqual([]);
    expect(sent.filter((s) => s.url.pathname === '/api/database/upload').map((s) => s.request.headers.get('authorization'))).toEqual(['Bearer secret-token']);
    await flushPendingSaves();
    expect(notifications().at(-1)).toEqual({ title: 'Recording saved', body: 'Standup' });
  });

  it('quit while the gaps are filled: the audio and the text so far are parked first', async () => {
    const engine = gate();
    native.uninstall();
    native = installFakeNative({ commands: { ...fs.commands, offline_whisper_warmup: () => engine.shut } });
    const c = new RecordingController();
    c.take = new Take(crypto.randomUUID(), 'u1', 'english', 'en');
    c.take.append(new Int16Array(16_000));
    c.take.append(new Int16Array(16_000));
    c.take.unsent = [{ start: 16_000, end: 32_000 }];
    useRecordingStore.setState({ status: 'recording', segments: [{ text: 'first second', start: 0, end: 1 }], durationSeconds: 2 });
    void c.finishCapture();
    expect(useRecordingStore.getState().status).toBe('stopping');
    const exit = saveForExit(c);

    await eventually(async () => expect((await readPendingEntries()).map((e) => e.id)).toEqual([c.meetingId]));
    const folder = `/home/user/Downloads/Zorpavello/u1/${c.meetingId}`;
    expect(fs.files.get(`${folder}/recording.wav`)?.length).toBe(44 + 64_000);
    expect(JSON.parse(fs.text(`${folder}/transcript.json`)!)).toMatchObject({
      segments: [{ text: 'first second' }],
      untranscribed: [{ start: 1, end: 2 }],
    });
    expect(sent).toHaveLength(0);
    engine.open();
    await exit;
    expect(useRecordingStore.getState().status).toBe('idle');
  });
});

describe('a background save and the queue', () => {
  it('deleting the parked recording while its own save is sending it waits for that save, then deletes it on the service too', async () => {
    let answer!: () => void;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const c = controller();
    const id = c.meetingId!;
    server.use(
      http.post(`${API}/database/upload`, async () => {
        await answered;
        return HttpResponse.json({ data: { id } });
      }),
      http.get(`${API}/database/recording/${id}`, () => HttpResponse.json({ data: { id } })),
      http.delete(`${API}/database/recording/${id}`, () => HttpResponse.json({ data: null })),
    );
    saveInBackground(c, 'Standup');
    await eventually(() => expect(sent.some((s) => s.url.pathname === '/api/database/upload')).toBe(true));
    await refreshPendingSyncStore();
    const deleting = deletePendingRecording(id);
    answer();
    await Promise.all([flushPendingSaves(), deleting]);
    expect(sent.filter((s) => s.method === 'DELETE').map((s) => s.url.pathname)).toEqual([`/api/database/recording/${id}`]);
    expect(await queue()).toEqual([]);
    expect(fs.files.has(`/home/user/Downloads/Zorpavello/u1/${id}/recording.wav`)).toBe(false);
  });

  it('lets the queue take an entry whose save request rejected', async () => {
    let failing = true;
    server.use(http.post(`${API}/database/upload`, () => (failing ? HttpResponse.error() : HttpResponse.json({ data: {} }))));
    const c = controller();
    const id = c.meetingId;
    saveInBackground(c, 'Standup');
    await flushPendingSaves();
    expect(await queue()).toEqual([[id, 'register-local', null]]);
    failing = false;
    await runPendingSync();
    expect(await queue()).toEqual([]);
  });

  it('transcribes the stretches a take ended without before it goes to the cloud', async () => {
    native.uninstall();
    native = installFakeNative({
      commands: {
        ...fs.commands,
        offline_whisper_warmup: () => null,
        offline_whisper_transcribe: () => ({ text: 'g', segments: [{ start: 0, end: 1, text: 'from the gap' }], duration_seconds: 1 }),
      },
    });
    resetSettingsFileForTests();
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: { id: 'rec-1' } })));
    const wav = new Blob([wavBytes([new Int16Array(32_000)])]);
    const taken = snapshot({ wav, destinationOverride: 'drive', untranscribed: [{ start: 1, end: 2 }] });
    expect(await runSaveJob(taken)).toBe('saved');
    const upload = sent.find((s) => s.url.pathname === '/api/database/cloud/upload')!;
    const parts = Object.fromEntries(await partsOf(upload.request));
    expect(JSON.parse(parts.transcript_data).segments.map((s: unknown[]) => s[3])).toEqual(['hello', 'from the gap']);
  });
});
