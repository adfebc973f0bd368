import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import {
  audioMimeType,
  deleteLocalFiles,
  localFileExists,
  readLocalAudio,
  readLocalTranscript,
  recordingFolder,
  removeStrayTemporaryFiles,
  temporaryName,
  UNREADABLE_TRANSCRIPT_MESSAGE,
  updateLocalTranscript,
  writeLocalAttachment,
  writeLocalRecording,
} from './localRecordingStorage';

// A file system in memory, with the shell's command names; `failRename` makes the next rename
// fail, `readText` answers every text read in place of the file, `holdWrites` keeps each write's
// answer waiting until it settles.
function memoryFiles() {
  const files = new Map<string, Uint8Array>();
  const folders = new Set<string>();
  const path = (a: unknown) => (a as { path: string }).path;
  const headerPath = (h: Record<string, string>) => JSON.parse(decodeURIComponent(h['zv-args'])).path as string;
  const control = { failRename: false, files, folders, readText: null as (() => string) | null, holdWrites: null as Promise<void> | null };
  const commands = {
    'fs.mkdir': (a: unknown) => void folders.add(path(a)),
    'fs.write_file': async (body: unknown, headers: Record<string, string>) => {
      files.set(headerPath(headers), body as Uint8Array);
      await control.holdWrites;
    },
    'fs.rename': (a: unknown) => {
      const { from, to } = a as { from: string; to: string };
      if (control.failRename) throw 'rename refused';
      files.set(to, files.get(from) ?? reject());
      files.delete(from);
    },
    'fs.exists': (a: unknown) => files.has(path(a)),
    'fs.remove': (a: unknown) => {
      if (!files.delete(path(a))) throw 'no such file';
    },
    'fs.read_file': (a: unknown) => files.get(path(a)) ?? reject(),
    'fs.read_text_file': (a: unknown) => control.readText?.() ?? new TextDecoder().decode(files.get(path(a)) ?? reject()),
    'path.dirname': (a: unknown) => path(a).slice(0, path(a).lastIndexOf('/')),
    'path.basename': (a: unknown) => path(a).slice(path(a).lastIndexOf('/') + 1),
  };
  return { control, commands };
}

function reject(): never {
  throw 'no such file';
}

const text = (bytes: Uint8Array | undefined) => new TextDecoder().decode(bytes);
const FOLDER = '/home/user/Downloads/Zorpavello/7/rec-1';

let native: FakeNative;
let fs: ReturnType<typeof memoryFiles>['control'];

beforeEach(() => {
  const memory = memoryFiles();
  fs = memory.control;
  native = installFakeNative({ commands: memory.commands });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => native.uninstall());

const content = { segments: [{ text: 'hi', start: 0, end: 1 }], summary: null, action_items: null };

describe('local recording files', () => {
  it('lays out Downloads/Zorpavello/<user>/<recording> and replaces both files on a second save', async () => {
    expect(await recordingFolder(7, 'rec-1')).toBe(FOLDER);
    const input = { userId: 7, recordingId: 'rec-1', audioBytes: new Uint8Array([1, 2]), audioFileName: 'recording.wav', content };
    expect(await writeLocalRecording(input)).toEqual({ audioPath: `${FOLDER}/recording.wav`, transcriptPath: `${FOLDER}/transcript.json` });
    await writeLocalRecording({ ...input, audioBytes: new Uint8Array([3]), content: { ...content, segments: [] } });
    expect(fs.folders).toContain(FOLDER);
    expect([...fs.files.keys()].sort()).toEqual([`${FOLDER}/recording.wav`, `${FOLDER}/transcript.json`]);
    expect([...fs.files.get(`${FOLDER}/recording.wav`)!]).toEqual([3]);
    expect(text(fs.files.get(`${FOLDER}/transcript.json`))).toBe('{"segments":[],"summary":null,"action_items":null}');
  });

  it('never leaves a half file where a whole one was: a failed write keeps the old file and no stray', async () => {
    const input = { userId: 7, recordingId: 'rec-1', audioBytes: new Uint8Array([1, 2]), audioFileName: 'recording.wav', content };
    await writeLocalRecording(input);
    const written = native.callsOf('fs.write_file').map((c) => JSON.parse(decodeURIComponent(c.headers['zv-args'])).path);
    // Beside the target under a short name fixed per file (so the next start finds a stray), and
    // not a dot name: the shell's folder scope refuses those.
    for (const path of written) expect(path).toMatch(new RegExp(`^${FOLDER}/[0-9a-f]{16}\\.part$`));
    expect(new Set(written).size).toBe(2);
    fs.failRename = true;
    await expect(writeLocalRecording({ ...input, audioBytes: new Uint8Array([9, 9, 9]) })).rejects.toBe('rename refused');
    expect([...fs.files.get(`${FOLDER}/recording.wav`)!]).toEqual([1, 2]);
    expect(fs.files.size).toBe(2);
  });

  it.each([
    ['.meeting.wav', 'meeting.wav'],
    ['..wav', 'wav'],
    ['...', 'recording.wav'],
  ])('keeps an imported %s as %s: the folder scope refuses dot names', async (name, stored) => {
    const input = { userId: 7, recordingId: 'rec-1', audioBytes: new Uint8Array([1]), audioFileName: name, content };
    expect((await writeLocalRecording(input)).audioPath).toBe(`${FOLDER}/${stored}`);
  });

  // An id from outside never picks where files go: nothing is written for one that is not one
  // folder name.
  it.each([
    ['../../Desktop', 'rec-1'],
    ['7', '../../Desktop'],
    ['/home/user/Desktop', 'rec-1'],
    ['..', 'rec-1'],
    ['.config', 'rec-1'],
    ['', 'rec-1'],
  ])('refuses the ids %j and %j before writing anything', async (userId, recordingId) => {
    const message = `The id ${JSON.stringify(userId === '7' ? recordingId : userId)} cannot name a folder on this computer.`;
    await expect(writeLocalRecording({ userId, recordingId, audioBytes: new Uint8Array([1]), audioFileName: 'recording.wav', content })).rejects.toThrow(message);
    await expect(writeLocalAttachment({ userId, recordingId, attachmentId: 'a1', fileName: 'b.png', bytes: new Uint8Array([5]) })).rejects.toThrow(message);
    expect(native.calls.filter((call) => call.cmd.startsWith('fs.'))).toEqual([]);
  });

  it('parks attachments under "<id>_<name>"', async () => {
    const path = await writeLocalAttachment({ userId: 7, recordingId: 'rec-1', attachmentId: 'a1', fileName: 'board.png', bytes: new Uint8Array([5]) });
    expect(path).toBe(`${FOLDER}/attachments/a1_board.png`);
    expect(fs.folders).toContain(`${FOLDER}/attachments`);
  });
});

describe('stray temporaries', () => {
  it.each([
    ['a whole transcript', '{"segments":[]}'],
    ['no transcript at all', null],
    ['a transcript cut short', '{"segm'],
  ])('one beside %s goes: a rename follows only bytes on the disk, so it is never the one good copy', async (_case, target) => {
    const temporary = `${FOLDER}/${temporaryName('transcript.json')}`;
    fs.files.set(temporary, new TextEncoder().encode('{"segments":[],"summary":"S"}'));
    if (target !== null) fs.files.set(`${FOLDER}/transcript.json`, new TextEncoder().encode(target));
    await removeStrayTemporaryFiles(FOLDER, ['transcript.json']);
    expect(fs.files.has(temporary)).toBe(false);
  });

  it('waits for a write of the page that is filling one, which then lands whole', async () => {
    const path = `${FOLDER}/transcript.json`;
    fs.files.set(path, new TextEncoder().encode('{"segments":[]}'));
    let release!: () => void;
    fs.holdWrites = new Promise<void>((resolve) => (release = resolve));
    const merged = updateLocalTranscript(path, { summary: 'S' });
    await vi.waitFor(() => expect(native.callsOf('fs.write_file')).toHaveLength(1));
    const swept = removeStrayTemporaryFiles(FOLDER, ['transcript.json']);
    // Every step the sweep could take while the shell has not answered the write (the fake
    // answers its own calls at once) is taken before the write's answer comes.
    await new Promise((resolve) => setTimeout(resolve, 0));
    release();
    await Promise.all([merged, swept]);
    expect(JSON.parse(text(fs.files.get(path)))).toEqual({ segments: [], summary: 'S' });
  });
});

it('names a temporary file as the shell admits it beside a save-dialog answer', () => {
  // The shell computes the same names (framework/file_filter.cpp); both must change together.
  expect(temporaryName('copy.wav')).toBe('dca1a0781b7ce379.part');
  expect(temporaryName('Réunion 🎤.wav')).toBe('74f161a19db7a32c.part');
});

describe('reading and merging', () => {
  it('merges into the transcript keeping key order, and creates a missing file with empty segments', async () => {
    const path = `${FOLDER}/transcript.json`;
    fs.files.set(path, new TextEncoder().encode(JSON.stringify(content)));
    await updateLocalTranscript(path, { summary: 'short', summary_en: 'en' });
    expect(text(fs.files.get(path))).toBe('{"segments":[{"text":"hi","start":0,"end":1}],"summary":"short","action_items":null,"summary_en":"en"}');
    await updateLocalTranscript(`${FOLDER}/other.json`, { is_refined: true });
    expect(text(fs.files.get(`${FOLDER}/other.json`))).toBe('{"segments":[],"is_refined":true}');
  });

  it('runs merges into one file one after another, so none is lost, and a failed one blocks none after it', async () => {
    const path = `${FOLDER}/transcript.json`;
    fs.files.set(path, new TextEncoder().encode(JSON.stringify(content)));
    await Promise.all([
      updateLocalTranscript(path, { summary: 'from the regeneration' }),
      updateLocalTranscript(path, { summary_en: 'from the translation' }),
      updateLocalTranscript(path, { is_refined: true }),
    ]);
    expect(JSON.parse(text(fs.files.get(path)))).toMatchObject({
      summary: 'from the regeneration',
      summary_en: 'from the translation',
      is_refined: true,
    });
    fs.failRename = true;
    await expect(updateLocalTranscript(path, { summary: 'lost' })).rejects.toBe('rename refused');
    fs.failRename = false;
    await updateLocalTranscript(path, { action_items: ['kept'] });
    expect(JSON.parse(text(fs.files.get(path)))).toMatchObject({ summary: 'from the regeneration', action_items: ['kept'] });
  });

  it.each([
    ['unreadable', () => reject()],
    ['not JSON', () => '{"segments": ['],
    ['not a record', () => '[1, 2]'],
  ])('fails a merge into a transcript that is %s and leaves it as it was', async (_case, readText) => {
    const path = `${FOLDER}/transcript.json`;
    const before = new TextEncoder().encode(JSON.stringify(content));
    fs.files.set(path, before);
    fs.readText = readText;
    await expect(updateLocalTranscript(path, { summary: 'new' })).rejects.toThrow(UNREADABLE_TRANSCRIPT_MESSAGE);
    expect(fs.files.get(path)).toBe(before);
  });

  it('readers answer null or false instead of failing', async () => {
    fs.files.set('/x/bad.json', new TextEncoder().encode('{not json'));
    expect(await readLocalTranscript('/x/bad.json')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[localRecordingStorage] failed to read local transcript:', expect.anything());
    expect(await readLocalTranscript('/x/missing.json')).toBeNull();
    expect(await readLocalAudio('/x/missing.wav')).toBeNull();
    fs.files.set('/x/a.wav', new Uint8Array([7, 8]));
    expect([...(await readLocalAudio('/x/a.wav'))!]).toEqual([7, 8]);
    const before = native.calls.length;
    expect(await localFileExists('')).toBe(false);
    expect(await localFileExists(undefined)).toBe(false);
    expect(native.calls.length).toBe(before);
  });

  it('deletes only the files it is given, and gone files quietly', async () => {
    fs.files.set('/x/a.wav', new Uint8Array([1]));
    fs.files.set('/x/t.json', new Uint8Array([1]));
    await deleteLocalFiles({ audioPath: '/x/a.wav' });
    expect([...fs.files.keys()]).toEqual(['/x/t.json']);
    await deleteLocalFiles({ audioPath: '/x/a.wav', transcriptPath: '/x/gone.json' });
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each([
    ['/x/talk.MP3', 'audio/mpeg'],
    ['/x/talk.m4a', 'audio/mp4'],
    ['/x/talk.wav', 'audio/wav'],
    ['/x/noextension', 'audio/wav'],
    [undefined, 'audio/wav'],
  ])('the type of %s is %s', (path, type) => {
    expect(audioMimeType(path)).toBe(type);
  });
});
