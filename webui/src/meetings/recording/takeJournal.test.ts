import { resetSettingsFileForTests } from '../../frame/session/settingsStore';
import { useAuthStore } from '../../frame/session/stores/useAuthStore';
import { useLanguageStore } from '../../frame/session/stores/useLanguageStore';
import { installFakeNative, type FakeNative } from '../../native/fake';
import { readPendingEntries, resetPendingSyncForTests } from '../sync/pendingSync';
import { usePendingSyncStore } from '../sync/stores/usePendingSyncStore';
import { fakeFiles, type FakeFiles } from '../testing/fakeFiles';
import { temporaryName } from '../storage/localRecordingStorage';
import { defaultRecordingTitle, RecordingController } from './recordingController';
import { recoverUnsavedTakes, startTakeRecovery } from './recoverTakes';
import { useRecordingStore } from './stores/useRecordingStore';
import { readUnsavedTakes, resetTakeJournalForTests } from './takeJournal';

vi.mock('../transcription/api/fetchStreamingKey', () => ({ fetchStreamingKey: vi.fn(async () => { throw new Error('offline'); }) }));
vi.mock('../transcription/api/registerStreamingSession', () => ({ registerStreamingSession: vi.fn(async () => null) }));

const ROOT = '/home/user/Downloads/Zorpavello/u1';
let native: FakeNative;
let fs: FakeFiles;

class Mic {
  onChunk: ((chunk: Int16Array) => void) | null = null;
  async requestAccess() {}
  async start(onChunk: (chunk: Int16Array) => void) {
    this.onChunk = onChunk;
  }
  setMuted() {}
  stop() {
    this.onChunk = null;
  }
}

// A take of `seconds` seconds, ten chunks of 100 ms per second of (fake) time, sample values counting up.
async function record(mic: Mic, seconds: number) {
  for (let i = 0; i < seconds * 10; i++) {
    mic.onChunk?.(new Int16Array(1600).fill(i));
    if (i % 10 === 9 || i === seconds * 10 - 1) await vi.advanceTimersByTimeAsync(1_000);
  }
}

const state = () => useRecordingStore.getState();

function newController() {
  const controller = new RecordingController();
  const mic = new Mic();
  controller.mic = mic as unknown as RecordingController['mic'];
  return { controller, mic };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2026-03-04T09:15:00'));
  fs = fakeFiles();
  native = installFakeNative({
    commands: { ...fs.commands, offline_whisper_warmup: () => { throw 'no model'; } },
  });
  resetSettingsFileForTests();
  resetPendingSyncForTests();
  resetTakeJournalForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:preview');
  useAuthStore.setState({ token: 'tok', user: { id: 'u1' } });
  useLanguageStore.setState({ language: 'english' });
  useRecordingStore.setState({ status: 'idle' });
  state().reset();
});
afterEach(() => {
  useRecordingStore.setState({ status: 'idle' });
  native.uninstall();
  vi.useRealTimers();
});

describe('a take on disk while it is recorded', () => {
  it('appends the audio at most 5 s behind, with the finals so far, and a crash leaves a recovered parked recording', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 12);
    state().appendFinal('said so far', { text: 'said so far', start: 0, end: 3 });
    await record(mic, 0.1);
    await vi.advanceTimersByTimeAsync(5_000);

    const pcm = fs.files.get(`${ROOT}/${id}/take.pcm`)!;
    expect(pcm.length / 32_000).toBeGreaterThanOrEqual(12.1 - 5);
    expect(JSON.parse(fs.text(`${ROOT}/${id}/take.json`)!)).toMatchObject({ segments: [{ text: 'said so far' }] });
    expect(await readUnsavedTakes()).toMatchObject([{ id, userId: 'u1', startedAt: new Date('2026-03-04T09:15:00').toISOString() }]);

    // The program ends here, unsaved; the next start recovers the take.
    state().reset();
    useRecordingStore.setState({ status: 'idle' });
    expect(await recoverUnsavedTakes()).toBe(1);
    const [entry] = await readPendingEntries();
    expect(entry).toMatchObject({
      id, userId: 'u1', kind: 'register-local', title: defaultRecordingTitle(new Date('2026-03-04T09:15:00')),
      audioPath: `${ROOT}/${id}/recording.wav`, durationSeconds: Math.floor(pcm.length / 32_000),
    });
    const wav = fs.files.get(`${ROOT}/${id}/recording.wav`)!;
    expect(wav.length).toBe(44 + pcm.length);
    // Compared as bytes: a deep equality walks 400 KB element by element for many seconds.
    expect(Buffer.compare(wav.subarray(44), pcm)).toBe(0);
    expect(JSON.parse(fs.text(`${ROOT}/${id}/transcript.json`)!)).toMatchObject({ segments: [{ text: 'said so far' }] });
    expect(usePendingSyncStore.getState().entries.map((e) => e.id)).toEqual([id]);
    expect(await readUnsavedTakes()).toEqual([]);
    expect(fs.files.has(`${ROOT}/${id}/take.pcm`)).toBe(false);
  });

  it('has all of the audio on disk once the take stops, and forgets it when discarded', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 3);
    await controller.finishCapture();
    expect(fs.files.get(`${ROOT}/${id}/take.pcm`)!.length).toBe(30 * 3200);
    await controller.discard();
    await vi.waitFor(async () => expect(await readUnsavedTakes()).toEqual([]));
    expect(fs.files.has(`${ROOT}/${id}/take.pcm`)).toBe(false);
    expect(await recoverUnsavedTakes()).toBe(0);
  });

  it('forgets a take parked before the program ended, and clears the temporary files a crash left', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 2);
    fs.files.set(`${ROOT}/${id}/${temporaryName('transcript.json')}`, new Uint8Array([1]));
    // Parked, but the program ended before the take's copy was let go.
    const { runSaveJob, snapshotSave } = await import('../saving/sessionSaver');
    await controller.finishCapture();
    const snapshot = snapshotSave(controller, 'Kept');
    snapshot.journal = null;
    await runSaveJob(snapshot, { parkOnly: true });
    fs.files.set(`${ROOT}/${id}/${temporaryName('recording.wav')}`, new Uint8Array([1]));

    await startTakeRecovery();
    expect((await readPendingEntries()).map((e) => [e.id, e.title])).toEqual([[id, 'Kept']]);
    expect(await readUnsavedTakes()).toEqual([]);
    expect([...fs.files.keys()].filter((p) => p.endsWith('.part'))).toEqual([]);
  });
});

it('transcribes at the next start the stretches a parked recording was left without', async () => {
  native.uninstall();
  const heard: number[] = [];
  native = installFakeNative({
    commands: {
      ...fs.commands,
      offline_whisper_warmup: () => null,
      offline_whisper_transcribe: (body) => {
        heard.push(((body as Uint8Array).length - 44) / 32_000);
        return { text: 'gap', segments: [{ start: 0.25, end: 1, text: 'from the gap' }], duration_seconds: 1 };
      },
    },
  });
  const { controller, mic } = newController();
  await controller.start();
  await record(mic, 3);
  const { runSaveJob, snapshotSave } = await import('../saving/sessionSaver');
  await controller.finishCapture({ forExit: true });
  const snapshot = snapshotSave(controller, 'Quit mid-take');
  snapshot.untranscribed = [{ start: 1, end: 2.5 }];
  snapshot.segments = [{ text: 'live', start: 0, end: 1 }, { text: 'later live', start: 2.5, end: 3 }];
  await runSaveJob(snapshot, { parkOnly: true });

  heard.length = 0;
  await startTakeRecovery();
  expect(heard).toEqual([1.5]);
  const [entry] = await readPendingEntries();
  expect(JSON.parse(fs.text(entry.transcriptPath)!)).toMatchObject({
    segments: [{ text: 'live' }, { text: 'from the gap', start: 1.25, end: 2 }, { text: 'later live' }],
    untranscribed: [],
  });
});
