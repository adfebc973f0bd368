import { resetSettingsFileForTests } from '../../../shared/session/settingsStore';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { wavBytes } from '../capture/pcm';
import { resetPendingSyncForTests } from '../../saving/parked/syncRun';
import { fakeFiles, MEDIA_ORIGIN, type FakeFiles } from '../../../test/fakeFiles';
import { PIECE_SAMPLES, splitRangeAtQuietPoints } from '../transcription/pieces';
import { gapPieces, memorySamples, runGapPass, wavFileSamples } from './gapPass';
import { eventually } from '../../../test/waits';
import { RecordingController } from './recordingController';
import { useRecordingStore } from './stores/useRecordingStore';
import { resetTakeJournalForTests, TakeJournal } from './takeJournal';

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

const state = () => useRecordingStore.getState();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
  fs = fakeFiles();
  native = installFakeNative({ commands: { ...fs.commands, offline_whisper_warmup: () => { throw 'no model'; } } });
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

// A take of `seconds` (10 chunks a second, chunk i holding the value i), stopped into review.
async function stoppedTake(seconds: number, during: () => void = () => undefined) {
  const controller = new RecordingController();
  const mic = new Mic();
  controller.mic = mic as unknown as RecordingController['mic'];
  await controller.start();
  during();
  for (let i = 0; i < seconds * 10; i++) {
    mic.onChunk?.(new Int16Array(1600).fill(i));
    if (i % 10 === 9) await vi.advanceTimersByTimeAsync(1_000);
  }
  const snapshot = await controller.finishCapture();
  return { controller, snapshot, id: controller.meetingId! };
}

describe('the end of a take', () => {
  it('makes the WAV from the journal in the shell: the review plays the file and the snapshot names it', async () => {
    const { snapshot, id } = await stoppedTake(3);
    const wav = fs.files.get(`${ROOT}/${id}/take.wav`)!;
    const pcm = fs.files.get(`${ROOT}/${id}/take.pcm`)!;
    expect(pcm.length).toBe(30 * 3200);
    expect(new DataView(wav.buffer, wav.byteOffset).getUint32(40, true)).toBe(pcm.length);
    expect(Buffer.compare(wav.subarray(44), pcm)).toBe(0);
    expect(native.callsOf('fs.append_file')).toHaveLength(1);
    expect(state()).toMatchObject({ status: 'reviewing', previewUrl: expect.stringMatching(new RegExp(`^${MEDIA_ORIGIN}/media/`)) });
    expect(URL.createObjectURL).not.toHaveBeenCalled();
    expect(snapshot).toMatchObject({ recordingId: id, ownerId: 'u1', audio: { wavPath: `${ROOT}/${id}/take.wav` } });
  });

  it("its save moves that file into the recording's folder: the page never holds the take's audio", async () => {
    const { controller, id } = await stoppedTake(3);
    expect(controller.recordedChunks).toEqual([]);
    const pcm = fs.files.get(`${ROOT}/${id}/take.pcm`)!;
    const { runSaveJob, snapshotSave } = await import('../../saving/saving/sessionSaver');
    expect(await runSaveJob(snapshotSave(controller, 'Kept'), { parkOnly: true })).toBe('deferred');
    const wav = fs.files.get(`${ROOT}/${id}/recording.wav`)!;
    expect(Buffer.compare(wav.subarray(44), pcm)).toBe(0);
    expect([...fs.files.keys()].filter((path) => path.startsWith(`${ROOT}/${id}/take.`))).toEqual([]);
    // Neither written from the page's bytes nor read back into it: the journal's chunks are the only
    // audio that ever crossed.
    const written = native.callsOf('fs.write_file').map((call) => (call.args instanceof Uint8Array ? call.args.length : 0));
    expect(written.reduce((sum, length) => sum + length, 0)).toBeLessThan(pcm.length + 4_096);
    expect(native.callsOf('fs.read_file')).toEqual([]);
  });

  it('a save tried again after its WAV moved into place (the transcript found the disk full) finds it there', async () => {
    const { controller, id } = await stoppedTake(3);
    const pcm = fs.files.get(`${ROOT}/${id}/take.pcm`)!;
    const { runSaveJob, snapshotSave, TakeNotWrittenError } = await import('../../saving/saving/sessionSaver');
    const snapshot = snapshotSave(controller, 'Kept');
    fs.failWrites(/transcript\.json$/);
    await expect(runSaveJob(snapshot, { parkOnly: true })).rejects.toBeInstanceOf(TakeNotWrittenError);
    expect(fs.files.has(`${ROOT}/${id}/take.wav`)).toBe(false);
    fs.failWrites(null);
    expect(await runSaveJob(snapshot, { parkOnly: true })).toBe('deferred');
    expect(Buffer.compare(fs.files.get(`${ROOT}/${id}/recording.wav`)!.subarray(44), pcm)).toBe(0);
    expect(fs.files.has(`${ROOT}/${id}/transcript.json`)).toBe(true);
  });

  it('has its WAV made while the stop-time pass still runs, and takes no block the capture gives after Stop', async () => {
    // The engine is missing at Start and found at Stop, where its warm-up holds the stop.
    let warmups = 0;
    let warmed!: () => void;
    native.uninstall();
    native = installFakeNative({
      commands: {
        ...fs.commands,
        offline_whisper_warmup: () => {
          if (++warmups === 1) throw 'no model';
          return new Promise((resolve) => (warmed = () => resolve(null)));
        },
        offline_whisper_transcribe: () => ({ text: 'gap', segments: [{ start: 0, end: 3, text: 'gap' }], duration_seconds: 3 }),
      },
    });
    const controller = new RecordingController();
    const mic = new Mic();
    controller.mic = mic as unknown as RecordingController['mic'];
    await controller.start();
    const id = controller.meetingId!;
    const heard = mic.onChunk!;
    for (let i = 0; i < 30; i++) heard(new Int16Array(1600).fill(i));
    const stopping = controller.finishCapture();
    heard(new Int16Array(1600).fill(99));
    await eventually(() => expect(fs.files.get(`${ROOT}/${id}/take.wav`)?.length).toBe(44 + 30 * 3200));
    expect(state().status).toBe('stopping');
    warmed();
    const snapshot = await stopping;
    expect(snapshot).toMatchObject({ audio: { wavPath: `${ROOT}/${id}/take.wav` }, segments: [{ text: 'gap' }], durationSeconds: 3 });
    expect(native.callsOf('fs.append_file')).toHaveLength(1);
  });

  it('a journal makes the WAV of the audio appended before it was asked for; an append asked for later waits for it', async () => {
    // The shell's copy into the WAV is held while the journal's other writes go on.
    let copy!: () => void;
    const copying = new Promise<void>((resolve) => (copy = resolve));
    native.uninstall();
    native = installFakeNative({ commands: { ...fs.commands, 'fs.append_file': (args) => copying.then(() => fs.commands['fs.append_file'](args, {})) } });
    const journal = new TakeJournal({ id: 't9', userId: 'u1', startedAt: new Date().toISOString(), language: 'english' });
    void journal.begin();
    const chunks = [1, 2, 3].map((value) => new Int16Array(1600).fill(value));
    const text = { segments: [], untranscribed: [] };
    void journal.flush(chunks.slice(0, 2), text);
    const wav = journal.wavFile(2);
    const later = journal.flush(chunks, text);
    await eventually(() => expect(fs.files.has(`${ROOT}/t9/take.json`)).toBe(true));
    await vi.advanceTimersByTimeAsync(0);
    expect(fs.files.get(`${ROOT}/t9/take.pcm`)!.length).toBe(2 * 3200);
    copy();
    expect(await wav).toBe(`${ROOT}/t9/take.wav`);
    await later;
    const made = fs.files.get(`${ROOT}/t9/take.wav`)!;
    expect(made.length).toBe(44 + 2 * 3200);
    expect(new DataView(made.buffer, made.byteOffset).getUint32(40, true)).toBe(2 * 3200);
    expect(fs.files.get(`${ROOT}/t9/take.pcm`)!.length).toBe(3 * 3200);
  });

  it('a take whose journal could not be written ends from memory as before', async () => {
    const { controller, snapshot } = await stoppedTake(3, () => fs.failWrites(/take\.pcm$/));
    expect(state().previewUrl).toBe('blob:preview');
    expect(snapshot?.audio).toEqual({ wav: expect.any(Blob) });
    expect(controller.cachedWav?.size).toBe(44 + 30 * 3200);
    expect(native.callsOf('fs.append_file')).toHaveLength(0);
  });
});

describe('the gap pass', () => {
  // Three pieces and a tail: a quiet 0.2 s at a different place near each 300 s mark.
  const samples = PIECE_SAMPLES * 3 + 200_000;
  const audio = new Int16Array(samples).fill(900);
  for (const [mark, shift] of [[1, -40_000], [2, 30_000], [3, 10_000]]) audio.fill(0, mark * PIECE_SAMPLES + shift, mark * PIECE_SAMPLES + shift + 3_200);
  const ranges = [{ start: 0, end: samples }, { start: 100, end: 100 + 15_999 }];

  it('cuts the same pieces from memory and from a file, where the cut over the whole take is', async () => {
    fs.files.set('/home/user/Downloads/take.wav', wavBytes([audio]));
    const expected = splitRangeAtQuietPoints([audio], ranges[0]);
    expect(expected).toHaveLength(4);
    expect(await gapPieces(memorySamples(() => [audio]), ranges)).toEqual(expected);
    expect(await gapPieces(wavFileSamples('/home/user/Downloads/take.wav'), ranges)).toEqual(expected);
    const [piece] = await wavFileSamples('/home/user/Downloads/take.wav').read(expected[1].start, expected[1].start + 5);
    expect([...piece]).toEqual([...audio.subarray(expected[1].start, expected[1].start + 5)]);
  });

  it('goes on past a piece the engine fails and says which failed', async () => {
    const pieces = [{ start: 0, end: 10 }, { start: 10, end: 20 }, { start: 20, end: 30 }];
    const seen: string[] = [];
    const result = await runGapPass(
      pieces,
      async (piece) => {
        if (piece.start === 10) throw new Error('boom');
        return [{ text: `at ${piece.start}`, start: piece.start }];
      },
      { onPiece: (index, count) => seen.push(`${index + 1}/${count}`) },
    );
    expect(result).toEqual({ added: [{ text: 'at 0', start: 0 }, { text: 'at 20', start: 20 }], failed: [pieces[1]] });
    expect(seen).toEqual(['1/3', '2/3', '3/3']);
  });
});
