import { http, HttpResponse } from 'msw';
import { resetSettingsFileForTests } from '../../../shared/session/settingsStore';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { API, startServiceServer } from '../../../test/serviceServer';
import { deliverParked, deliveriesSettled } from './deliver';
import type { PendingSyncEntry } from './parkedEntry';
import { enqueuePendingEntry, readPendingEntries } from './parkedQueue';
import { resetPendingSyncForTests } from './syncRun';

vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: (await import('../../../test/shellFetch')).shellFetchPassThrough }));

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/u1/a';
let native: FakeNative;
let fs: FakeFiles;

const photo = (name: string) => ({ path: `${FOLDER}/attachments/${name}`, fileName: name, contentType: 'image/png', timestampSec: 2 });

function entry(fields: Partial<PendingSyncEntry> = {}): PendingSyncEntry {
  return {
    id: 'a', userId: 'u1', kind: 'register-local', title: 'Standup', tags: [], audioPath: `${FOLDER}/recording.wav`, audioFileName: 'recording.wav',
    transcriptPath: `${FOLDER}/transcript.json`, durationSeconds: 4, language: 'english', recordingType: 'live',
    createdAt: '2026-01-01T00:00:00.000Z', attachments: [], attempts: 0, lastError: null, ...fields,
  };
}

async function park(e: PendingSyncEntry, transcript: Record<string, unknown> = { segments: [{ text: 'we ship on friday' }], summary: null, action_items: null }) {
  fs.files.set(e.audioPath, new Uint8Array([1, 2]));
  fs.files.set(e.transcriptPath, new TextEncoder().encode(JSON.stringify(transcript)));
  for (const p of e.attachments) fs.files.set(p.path, new Uint8Array([9]));
  await enqueuePendingEntry(e);
}

const calls = (suffix: string) => sent.filter((s) => `${s.method} ${s.url.pathname}`.endsWith(suffix));
const stored = async () => (await readPendingEntries())[0];
const transcript = () => JSON.parse(fs.text(`${FOLDER}/transcript.json`)!) as Record<string, unknown>;

// A service that keeps what it was given, so a test can see what it holds after several runs.
// (Handlers may see one request twice, so what was sent is counted from the journal.)
function service(already: { known?: boolean; photos?: string[] } = {}) {
  let known = already.known ?? false;
  const photos = new Set(already.photos ?? []);
  server.use(
    http.post(`${API}/database/upload`, () => {
      if (known) return HttpResponse.json({ message: 'exists' }, { status: 409 });
      known = true;
      return HttpResponse.json({ data: { id: 'a' } });
    }),
    http.get(`${API}/database/recording/a`, () => (known ? HttpResponse.json({ data: { id: 'a' } }) : HttpResponse.json({}, { status: 404 }))),
    http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ data: { summary: 'Ship Friday.', action_items: ['Ship'] } })),
    http.get(`${API}/database/recording/a/attachments`, () =>
      HttpResponse.json({ data: { attachments: [...photos].map((name, i) => ({ id: i, url: `https://x/${i}`, file_name: name, timestamp_sec: 2 })) } })),
    http.post(`${API}/database/recording/a/attachments`, async ({ request }) => {
      photos.add(((await request.formData()).get('file') as File).name);
      return new HttpResponse(null, { status: 201 });
    }),
  );
  return { photos: () => [...photos].sort() };
}

const sentCounts = () => ({
  registered: calls('POST /api/database/upload').length,
  summaries: calls('/generate-summary').length,
  photos: calls('POST /api/database/recording/a/attachments').length,
});

beforeEach(() => {
  fs = fakeFiles();
  native = installFakeNative({ commands: fs.commands });
  resetSettingsFileForTests();
  resetPendingSyncForTests();
  useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  useAuthStore.setState({ token: null, user: null });
  native.uninstall();
});

describe('a delivery', () => {
  it('registers, merges the summary into the transcript, sends the photos and leaves the queue, each step once', async () => {
    const held = service();
    await park(entry({ attachments: [photo('1.png'), photo('2.png')] }));
    expect(await deliverParked('a')).toEqual({ outcome: 'delivered', serviceId: 'a', keptLocally: true, complete: true, fellBack: undefined });
    expect(sentCounts()).toEqual({ registered: 1, summaries: 1, photos: 2 });
    expect(held.photos()).toEqual(['1.png', '2.png']);
    expect(transcript()).toMatchObject({ summary: 'Ship Friday.', action_items: ['Ship'] });
    expect(fs.files.has(photo('1.png').path)).toBe(false);
    expect(await readPendingEntries()).toEqual([]);
  });

  // Each case is where a quit or crash left the entry, what the service had by then, and what
  // the next run still sends: each step is done once in all.
  const delivered = { delivered: { serviceId: 'a', keptLocally: true } };
  it.each([
    ['the registration went out, its answer lost', { sending: true }, { known: true }, { registered: 0, summaries: 1, photos: 2 }],
    ['the registration', delivered, { known: true }, { registered: 0, summaries: 1, photos: 2 }],
    ['the summary', { ...delivered, summarized: true }, { known: true }, { registered: 0, summaries: 0, photos: 2 }],
    [
      'the first photo went out, its answer lost',
      { ...delivered, summarized: true, attachments: [{ ...photo('1.png'), sending: true }, photo('2.png')] },
      { known: true, photos: ['1.png'] },
      { registered: 0, summaries: 0, photos: 1 },
    ],
  ])('resumes after %s', async (_case, recorded, before, sends) => {
    const held = service(before);
    await park(entry({ attachments: [photo('1.png'), photo('2.png')], ...(recorded as Partial<PendingSyncEntry>) }), {
      segments: [{ text: 'we ship on friday' }], summary: sends.summaries === 0 ? 'Ship Friday.' : null, action_items: null,
    });
    expect(await deliverParked('a')).toMatchObject({ outcome: 'delivered', complete: true });
    expect(sentCounts()).toEqual(sends);
    expect(held.photos()).toEqual(['1.png', '2.png']);
    expect(transcript().summary).toBe('Ship Friday.');
    expect(await readPendingEntries()).toEqual([]);
  });

  it('records each step, so a service that goes away mid-delivery leaves it to resume', async () => {
    service();
    server.use(http.post(`${API}/database/recording/a/attachments`, () => HttpResponse.error()));
    await park(entry({ attachments: [photo('1.png')] }));
    // On the service now: the save counts as delivered, the photo waits.
    expect(await deliverParked('a')).toMatchObject({ outcome: 'delivered', complete: false });
    expect(await stored()).toMatchObject({ delivered: { serviceId: 'a', keptLocally: true }, summarized: true, attachments: [{ fileName: '1.png', sending: true }] });
  });

  it('stores the summary of a cloud recording on the service; an empty transcript asks for none', async () => {
    service();
    server.use(
      http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: { id: 'srv-1' } })),
      http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({})),
    );
    await park(entry({ kind: 'upload-cloud', cloudProvider: 'google' }));
    await deliverParked('a');
    expect(await calls('/transcript-content')[0].request.json()).toEqual({ transcript_location: '', recording_id: 'srv-1', summary: 'Ship Friday.', action_items: ['Ship'] });
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(false);

    sent.length = 0;
    await park(entry({ kind: 'upload-cloud', cloudProvider: 'google' }), { segments: [{ text: ' ' }], summary: null, action_items: null });
    await deliverParked('a');
    expect(calls('/generate-summary')).toHaveLength(0);
  });

  it('lets a refused summary go without the token in the log, and retries one the service could not give now', async () => {
    service();
    server.use(http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ message: 'no' }, { status: 400 })));
    await park(entry());
    expect(await deliverParked('a')).toMatchObject({ outcome: 'delivered', complete: true });
    expect(console.warn).toHaveBeenCalledWith('[auto-summary] failed (non-fatal):', expect.anything());
    expect(JSON.stringify(vi.mocked(console.warn).mock.calls)).not.toContain('secret-token');

    service();
    server.use(http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ message: 'busy' }, { status: 503 })));
    await park(entry());
    expect(await deliverParked('a')).toMatchObject({ outcome: 'delivered', complete: false });
    expect(await stored()).toMatchObject({ delivered: { serviceId: 'a' } });
    expect((await stored()).summarized).toBeUndefined();
  });

  it('sends nothing once its owner’s session has ended or changed hands, and the take stays parked for them', async () => {
    let lookedUp!: () => void;
    const lookup = new Promise<void>((resolve) => (lookedUp = resolve));
    let answer!: () => void;
    server.use(
      http.get(`${API}/enterprise/recording/policy`, async () => {
        lookedUp();
        await new Promise<void>((resolve) => (answer = resolve));
        return HttpResponse.json({ data: {} });
      }),
    );
    await park(entry({ checkPolicy: true }));
    const delivery = deliverParked('a');
    await lookup;
    // A signs out while the policy is slow, and B signs in.
    useAuthStore.setState({ token: 'token-of-b', user: { id: 'u2' } });
    answer();
    expect(await delivery).toMatchObject({ outcome: 'waiting', sessionEnded: true });
    expect(calls('/database/upload')).toHaveLength(0);
    expect(await stored()).toMatchObject({ id: 'a', userId: 'u1' });
  });

  it('joins a delivery under way, and is waited for by whoever must wait', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    service();
    server.use(http.post(`${API}/database/upload`, async () => {
      await gate;
      return HttpResponse.json({ data: { id: 'a' } });
    }));
    await park(entry());
    const first = deliverParked('a');
    expect(deliverParked('a')).toBe(first);
    let settled = false;
    const waited = deliveriesSettled().then(() => (settled = true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(settled).toBe(false);
    release();
    await waited;
    expect(calls('POST /api/database/upload')).toHaveLength(1);
  });
});

it('registers the files where they are today when Downloads was renamed after they were parked', async () => {
  service();
  const old = (name: string) => `/home/user/Téléchargements/Zorpavello/u1/a/${name}`;
  await park(entry());
  await enqueuePendingEntry(entry({ audioPath: old('recording.wav'), transcriptPath: old('transcript.json') }));
  expect(await deliverParked('a')).toMatchObject({ outcome: 'delivered', complete: true });
  expect(await calls('POST /api/database/upload')[0].request.json()).toMatchObject({ file_url: `${FOLDER}/recording.wav`, transcript_location: `${FOLDER}/transcript.json` });
  expect(transcript().summary).toBe('Ship Friday.');
});

describe('stretches still without text when it goes out', () => {
  const gapTranscript = { segments: [{ text: 'before', start: 0, end: 1 }], summary: 'S', action_items: null, untranscribed: [{ start: 1, end: 2.5 }] };

  const model = { available: false };
  function engine() {
    native.uninstall();
    native = installFakeNative({
      commands: {
        ...fs.commands,
        offline_whisper_warmup: () => {
          if (!model.available) throw 'The speech model file is missing';
          return null;
        },
        offline_whisper_transcribe: () => ({ text: 'gap', segments: [{ start: 0, end: 1, text: 'from the gap' }], duration_seconds: 1.5 }),
      },
    });
    resetSettingsFileForTests();
  }

  it('keep a cloud recording parked with its files until the model is back, then the service gets the text', async () => {
    engine();
    server.use(
      http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: { id: 'srv-1' } })),
      http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({})),
    );
    await park(entry({ kind: 'upload-cloud', cloudProvider: 'google' }), gapTranscript);
    fs.files.set(`${FOLDER}/recording.wav`, new Uint8Array(44 + 3 * 32_000));
    expect(await deliverParked('a')).toMatchObject({ outcome: 'delivered', complete: false });
    expect(await stored()).toMatchObject({ textOwed: true, delivered: { serviceId: 'srv-1' } });
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(true);

    model.available = true;
    expect(await deliverParked('a')).toMatchObject({ outcome: 'delivered', complete: true });
    expect(calls('/cloud/upload')).toHaveLength(1);
    const update = (await calls('/transcript-content').at(-1)!.request.json()) as { new_segments: unknown[][] };
    expect(update.new_segments.map((s) => s[3])).toEqual(['before', 'from the gap']);
    expect(await readPendingEntries()).toEqual([]);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(false);
  });
});
