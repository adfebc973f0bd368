import { resetSettingsFileForTests } from '../../../shared/session/settingsStore';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { readPendingEntries } from '../../saving/parked/parkedQueue';
import { resetPendingSyncForTests } from '../../saving/parked/syncRun';
import { usePendingSyncStore } from '../../saving/parked/stores/usePendingSyncStore';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { forgetWritesUnderWayForTests, temporaryName } from '../../saving/storage/localRecordingStorage';
import { useWindowNoticeStore } from '../../../shared/kit/WindowNotices';
import { defaultRecordingTitle, DISK_FULL_NOTICE, RecordingController } from './recordingController';
import { NOT_RECOVERED_BODY, NOT_RECOVERED_TITLE, recoverUnsavedTakes, startTakeRecovery } from './recoverTakes';
import { useRecordingStore } from './stores/useRecordingStore';
import { readUnsavedTakes, resetTakeJournalForTests } from './takeJournal';
import { eventually } from '../../../test/waits';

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
    resetTakeJournalForTests();
    fs.releaseLocks();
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
    await eventually(async () => expect(await readUnsavedTakes()).toEqual([]));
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
    const { runSaveJob, snapshotSave } = await import('../../saving/saving/sessionSaver');
    await controller.finishCapture();
    const snapshot = snapshotSave(controller, 'Kept');
    snapshot.journal = null;
    await runSaveJob(snapshot, { parkOnly: true });
    fs.files.set(`${ROOT}/${id}/${temporaryName('recording.wav')}`, new Uint8Array([1]));

    resetTakeJournalForTests();
    fs.releaseLocks();
    await startTakeRecovery();
    expect((await readPendingEntries()).map((e) => [e.id, e.title])).toEqual([[id, 'Kept']]);
    expect(await readUnsavedTakes()).toEqual([]);
    expect([...fs.files.keys()].filter((p) => p.endsWith('.part'))).toEqual([]);
  });
});

describe('a power cut', () => {
  // What a cut leaves at the moment the take's journal is let go: by then its recording must be
  // on the disk whole, with a readable transcript.
  function cutWhenTheJournalGoes(id: string) {
    let cut: Map<string, Uint8Array> | null = null;
    fs.around('fs.remove', (args, headers, remove) => {
      if ((args as { path: string }).path === `${ROOT}/${id}/take.pcm`) cut ??= fs.afterPowerCut();
      return remove(args, headers);
    });
    return () => cut;
  }

  it.each([
    ['saved in review', false],
    ['recovered at the next start', true],
  ])('right after the journal goes keeps the whole take (%s); during the take it keeps every flush', async (_case, killed) => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 11);
    const mid = fs.afterPowerCut().get(`${ROOT}/${id}/take.pcm`)!;
    expect(mid.length).toBeGreaterThanOrEqual(10 * 32_000 - 5 * 32_000);
    expect(Buffer.compare(mid, fs.files.get(`${ROOT}/${id}/take.pcm`)!)).toBe(0);
    await controller.finishCapture();
    const cut = cutWhenTheJournalGoes(id);
    if (killed) {
      resetTakeJournalForTests();
      fs.releaseLocks();
      expect(await recoverUnsavedTakes()).toBe(1);
    } else {
      const { runSaveJob, snapshotSave } = await import('../../saving/saving/sessionSaver');
      expect(await runSaveJob(snapshotSave(controller, 'Kept'), { parkOnly: true })).toBe('deferred');
    }
    const disk = cut()!;
    const wav = disk.get(`${ROOT}/${id}/recording.wav`)!;
    expect(wav.length).toBe(44 + 11 * 32_000);
    expect(Buffer.compare(wav, fs.files.get(`${ROOT}/${id}/recording.wav`)!)).toBe(0);
    expect(JSON.parse(new TextDecoder().decode(disk.get(`${ROOT}/${id}/transcript.json`)))).toHaveProperty('segments');
  });

  it('killed while the WAV is made: the next start leaves no temporary beside the recovered recording', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 2);
    // The shell is copying the audio behind the header when the program ends.
    fs.around('fs.append_file', () => new Promise(() => undefined));
    void controller.finishCapture();
    await eventually(() => expect(native.callsOf('fs.append_file')).toHaveLength(1));
    expect([...fs.files.keys()].filter((p) => p.endsWith('.part'))).toHaveLength(1);

    fs.around('fs.append_file', (args, headers, append) => append(args, headers));
    forgetWritesUnderWayForTests();
    resetTakeJournalForTests();
    fs.releaseLocks();
    await startTakeRecovery();
    expect((await readPendingEntries()).map((e) => e.id)).toEqual([id]);
    expect([...fs.files.keys()].filter((p) => p.startsWith(`${ROOT}/${id}/`)).sort()).toEqual([
      `${ROOT}/${id}/recording.wav`,
      `${ROOT}/${id}/transcript.json`,
    ]);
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
  const { runSaveJob, snapshotSave } = await import('../../saving/saving/sessionSaver');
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

// A take a program left behind: listed, its audio (counting samples) and, unless `text` is null, its take.json.
async function leaveTake(id: string, samples: number, text: object | null = { segments: [{ text: 'kept', start: 0, end: 1 }], untranscribed: [] }) {
  const { settingsStore } = await import('../../../shared/session/settingsStore');
  await settingsStore.set('unsavedTakes', [{ id, userId: 'u1', startedAt: '2026-03-04T08:00:00.000Z', language: 'english' }]);
  const pcm = new Uint8Array(samples * 2);
  new DataView(pcm.buffer).setInt16(0, 1234, true);
  fs.files.set(`${ROOT}/${id}/take.pcm`, pcm);
  if (text) fs.files.set(`${ROOT}/${id}/take.json`, new TextEncoder().encode(JSON.stringify(text)));
  return pcm;
}

const notices = () => useWindowNoticeStore.getState().notices.map((notice) => `${notice.title}: ${notice.body}`);

describe('recovery at start', () => {
  beforeEach(() => useWindowNoticeStore.setState({ notices: [] }));

  it('keeps a take it cannot bring back listed with its journal, says so once, and brings it back at a later start', async () => {
    const pcmPath = `${ROOT}/t1/take.pcm`;
    const cases: { why: string; break: () => void; mend: () => void }[] = [
      { why: 'the recording cannot be written', break: () => fs.failWrites(/recording\.wav$/), mend: () => fs.failWrites(null) },
      {
        why: "the take's audio is not where it was (a moved folder)",
        break: () => {
          moved = fs.files.get(pcmPath)!;
          fs.files.delete(pcmPath);
        },
        mend: () => fs.files.set(pcmPath, moved),
      },
    ];
    let moved: Uint8Array = new Uint8Array();
    for (const c of cases) {
      native.uninstall();
      fs = fakeFiles();
      native = installFakeNative({ commands: fs.commands });
      resetSettingsFileForTests();
      resetPendingSyncForTests();
      useWindowNoticeStore.setState({ notices: [] });
      const pcm = await leaveTake('t1', 48_000);
      c.break();
      for (let start = 0; start < 2; start++) {
        resetSettingsFileForTests();
        expect(await recoverUnsavedTakes(), c.why).toBe(0);
      }
      expect(notices(), c.why).toEqual([`${NOT_RECOVERED_TITLE}: ${NOT_RECOVERED_BODY}`]);
      expect((await readUnsavedTakes()).map((t) => t.id), c.why).toEqual(['t1']);
      expect(fs.files.has(`${ROOT}/t1/take.json`), c.why).toBe(true);
      expect(await readPendingEntries(), c.why).toEqual([]);

      c.mend();
      expect(await recoverUnsavedTakes(), c.why).toBe(1);
      expect(fs.files.get(`${ROOT}/t1/recording.wav`)!.subarray(44), c.why).toEqual(pcm);
      expect(await readUnsavedTakes(), c.why).toEqual([]);
    }
  });

  it('writes the audio behind its header in the shell, never reading the take into the page, and says what was kept', async () => {
    const pcm = await leaveTake('t2', 3 * 16_000, { segments: [], untranscribed: [], writtenAt: '2026-03-04T08:12:00.000Z' });
    expect(await recoverUnsavedTakes()).toBe(1);
    const wav = fs.files.get(`${ROOT}/t2/recording.wav`)!;
    expect(new DataView(wav.buffer, wav.byteOffset).getUint32(40, true)).toBe(pcm.length);
    expect(wav.subarray(44)).toEqual(pcm);
    const touched = [...native.callsOf('fs.read_file'), ...native.callsOf('fs.open')].map((call) => JSON.stringify(call.args));
    expect(touched.filter((args) => args.includes('take.pcm'))).toEqual([]);
    const title = defaultRecordingTitle(new Date('2026-03-04T08:00:00.000Z'));
    const stopped = new Date('2026-03-04T08:12:00.000Z').toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
    expect(notices()).toEqual([`Recording recovered: "${title}" was recovered and saved; recording stopped at ${stopped}.`]);
  });

  it('marks a take left without any text untranscribed as a whole', async () => {
    await leaveTake('t3', 2 * 16_000, null);
    await recoverUnsavedTakes();
    expect(JSON.parse(fs.text(`${ROOT}/t3/transcript.json`)!)).toMatchObject({ segments: [], untranscribed: [{ start: 0, end: 2 }] });
  });

  it('never touches the take being recorded, even when it started during recovery', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 6);
    expect(await recoverUnsavedTakes()).toBe(0);
    await startTakeRecovery();
    expect((await readUnsavedTakes()).map((t) => t.id)).toEqual([id]);
    expect(await readPendingEntries()).toEqual([]);
    await controller.finishCapture();
    expect(fs.files.get(`${ROOT}/${id}/take.pcm`)!.length).toBe(60 * 3200);
  });

  it("leaves a take another program on this home is recording, its temporary files too, and brings it back once that program has ended", async () => {
    const pcm = await leaveTake('t4', 16_000);
    const temporary = `${ROOT}/t4/${temporaryName('take.json')}`;
    fs.files.set(temporary, new Uint8Array([1]));
    fs.holdLock(`${ROOT}/t4/take.lock`);
    await startTakeRecovery();
    expect((await readUnsavedTakes()).map((t) => t.id)).toEqual(['t4']);
    expect(await readPendingEntries()).toEqual([]);
    expect(fs.files.get(`${ROOT}/t4/take.pcm`)).toEqual(pcm);
    expect(fs.files.has(temporary)).toBe(true);
    expect(notices()).toEqual([]);

    // That program was killed with the take unsaved: the next start recovers it.
    fs.releaseLocks();
    resetSettingsFileForTests();
    await startTakeRecovery();
    expect((await readPendingEntries()).map((e) => e.id)).toEqual(['t4']);
    expect(fs.files.get(`${ROOT}/t4/recording.wav`)!.subarray(44)).toEqual(pcm);
    expect([...fs.files.keys()].filter((p) => p.startsWith(`${ROOT}/t4/`)).sort()).toEqual([`${ROOT}/t4/recording.wav`, `${ROOT}/t4/transcript.json`]);
    expect(await readUnsavedTakes()).toEqual([]);
  });

  it('brings back the name, tags and photos given in review', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 2);
    await controller.finishCapture();
    // Copied from the file the user picked, not written from the page's bytes.
    fs.files.set('/home/user/Pictures/board.png', new Uint8Array([7, 7]));
    state().addSessionAttachment({
      id: 'p1', fileName: 'board.png', contentType: 'image/png', bytes: new Uint8Array([0]), timestampSec: 1, previewUrl: 'blob:p1',
      sourcePath: '/home/user/Pictures/board.png',
    });
    state().addSessionAttachment({ id: 'p2', fileName: 'gone.png', contentType: 'image/png', bytes: new Uint8Array([8]), timestampSec: 2, previewUrl: 'blob:p2' });
    state().removeSessionAttachment('p2');
    controller.noteDraft('Board review', ['Team']);
    controller.noteDraft('Board review 2', ['Team', 'Plan']);
    await controller.flushJournal();

    // The program ends in review.
    resetTakeJournalForTests();
    fs.releaseLocks();
    expect(await recoverUnsavedTakes()).toBe(1);
    const [entry] = await readPendingEntries();
    const photo = `${ROOT}/${id}/attachments/p1_board.png`;
    expect(entry).toMatchObject({ title: 'Board review 2', tags: ['Team', 'Plan'], attachments: [{ path: photo, fileName: 'board.png', timestampSec: 1 }] });
    expect(fs.files.get(photo)).toEqual(new Uint8Array([7, 7]));
    expect(fs.files.has(`${ROOT}/${id}/attachments/p2_gone.png`)).toBe(false);
  });

  it('has forgotten a discarded take by the time the quit flow lets the program end', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 2);
    await controller.finishCapture();
    state().addSessionAttachment({ id: 'p1', fileName: 'board.png', contentType: 'image/png', bytes: new Uint8Array([7]), timestampSec: 1, previewUrl: 'blob:p1' });
    const { saveForExit } = await import('../../saving/saving/sessionSaver');
    void controller.discard();
    await saveForExit(controller);
    expect(await readUnsavedTakes()).toEqual([]);
    expect([...fs.files.keys()].filter((p) => p.includes(id))).toEqual([]);
  });

  it('says once that a full disk stops keeping the take, records on in memory, and catches up whole when there is room', async () => {
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    fs.failWrites(/take\.pcm$/);
    await record(mic, 11);
    expect(state().keepNotice).toBe(DISK_FULL_NOTICE);
    state().setKeepNotice(null);
    await record(mic, 5);
    expect(state().keepNotice).toBeNull();
    expect(controller.recordedSamples).toBe(160 * 1600);
    fs.failWrites(null);
    await controller.finishCapture();
    const pcm = fs.files.get(`${ROOT}/${id}/take.pcm`)!;
    expect(pcm.length).toBe(160 * 3200);
    // Chunk i holds the value i: every chunk once, in order.
    expect(new DataView(pcm.buffer).getInt16(100 * 3200, true)).toBe(100);
  });
});

describe('what an on-device take marks as still without text', () => {
  // The engine hears a piece and answers one passage named by where the piece began and ended;
  // pieces longer than `hangOver` seconds never finish.
  function onDeviceEngine(hangOver = Infinity) {
    native.uninstall();
    const heard: string[] = [];
    native = installFakeNative({
      commands: {
        ...fs.commands,
        offline_whisper_warmup: () => null,
        offline_whisper_transcribe: (body, headers) => {
          const seconds = ((body as Uint8Array).length - 44) / 32_000;
          if (seconds > hangOver) return new Promise(() => {});
          heard.push(`${seconds}s`);
          return { text: 'p', segments: [{ start: 0, end: seconds, text: `${seconds}s` }], duration_seconds: seconds, headers };
        },
      },
    });
    return heard;
  }
  const texts = (path: string) => (JSON.parse(fs.text(path)!) as { segments: { text: string; start: number }[] }).segments.map((s) => `${s.start}:${s.text}`);

  it('keeps nothing marked once the stop-time pass has covered the take, so a crash in review transcribes nothing twice', async () => {
    onDeviceEngine();
    const { controller, mic } = newController();
    await controller.start();
    const id = controller.meetingId!;
    await record(mic, 20);
    await controller.finishCapture();
    expect(state().status).toBe('reviewing');
    expect(JSON.parse(fs.text(`${ROOT}/${id}/take.json`)!)).toMatchObject({ segments: [{ text: '20s' }], untranscribed: [] });
  });

  it('parks a quit during processing with only the audio after the last live pass marked, and the next start gives each passage once', async () => {
    const heard = onDeviceEngine(16);
    const { controller, mic } = newController();
    await controller.start();
    await record(mic, 20);
    expect(heard).toEqual(['15s']);
    void controller.finishCapture();
    await eventually(() => expect(state().status).toBe('stopping'));
    const { saveForExit } = await import('../../saving/saving/sessionSaver');
    void saveForExit(controller);
    await eventually(async () => expect(await readPendingEntries()).toHaveLength(1));
    const [entry] = await readPendingEntries();
    expect(JSON.parse(fs.text(entry.transcriptPath)!)).toMatchObject({ untranscribed: [{ start: 15, end: 20 }] });

    // The program ends here; the next start fills the rest.
    resetTakeJournalForTests();
    fs.releaseLocks();
    await startTakeRecovery();
    expect(heard).toEqual(['15s', '5s']);
    expect(texts(entry.transcriptPath)).toEqual(['0:15s', '15:5s']);
  });
});
