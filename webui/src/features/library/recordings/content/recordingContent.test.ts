import { http, HttpResponse } from 'msw';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../../shared/native/fake';
import type { RecordingRecord } from '../../records/records';
import { usePendingSyncStore } from '../../../saving/parked/stores/usePendingSyncStore';
import type { PendingSyncEntry } from '../../../saving/parked/parkedEntry';
import { fakeFiles, MEDIA_ORIGIN, type FakeFiles } from '../../../../test/fakeFiles';
import { API, startServiceServer } from '../../../../test/serviceServer';
import { contentLocationOf, loadRecordingContent, localTranscriptAvailable, recordingFolderOwner } from './recordingContent';

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/u1/r1';
let native: FakeNative;
let fs: FakeFiles;

beforeEach(() => {
  fs = fakeFiles();
  native = installFakeNative({ commands: fs.commands });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  native.uninstall();
  usePendingSyncStore.setState({ entries: [] });
  useAuthStore.setState({ token: null, user: null });
});

const local = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'r1',
  file_location: 'local',
  file_url: `${FOLDER}/recording.wav`,
  transcript_location: `${FOLDER}/transcript.json`,
  ...fields,
});
const json = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
// Every path the shell was asked about or asked to open.
const touched = () => native.calls.map((c) => (c.args as { path?: string } | null)?.path).filter(Boolean);

describe('a local recording', () => {
  it('reads its transcript file and gives its audio as the address that plays it from disk, the refined flag as isRefined', async () => {
    fs.files.set(`${FOLDER}/transcript.json`, json({ segments: [{ text: 'hi' }], summary: 'S', is_refined: true }));
    fs.files.set(`${FOLDER}/recording.wav`, new Uint8Array([1, 2, 3]));
    expect(await loadRecordingContent(local(), 'u1')).toEqual({
      audio_url: `${MEDIA_ORIGIN}/media/1`,
      transcript_data: {
        segments: [{ text: 'hi' }],
        summary: 'S',
        action_items: null,
        summary_en: null,
        action_items_en: null,
        original_language: null,
        isRefined: true,
      },
    });
  });

  it('gives no audio and an empty transcript for missing files, and never fails', async () => {
    const content = await loadRecordingContent(local(), 'u1');
    expect(content.audio_url).toBeNull();
    expect(content.transcript_data).toMatchObject({ segments: [], summary: null, isRefined: false });
    expect(await localTranscriptAvailable(local(), 'u1')).toBe(false);
  });

  it.each([
    ['outside the folder', `/home/user/Documents/meeting.wav`, `/home/user/.ssh/config.json`, 'u1'],
    ['climbing out with ..', `${FOLDER}/../../u2/r1/recording.wav`, `${FOLDER}/../other/transcript.json`, 'u1'],
    ["in another user's folder", `${FOLDER}/recording.wav`, `${FOLDER}/transcript.json`, 'u2'],
    ['with no known owner', `${FOLDER}/recording.wav`, `${FOLDER}/transcript.json`, null],
  ])('treats paths %s as missing and never reads them', async (_, audio, transcript, owner) => {
    for (const path of [audio, transcript]) fs.files.set(path, json({ segments: [{ text: 'secret' }] }));
    const record = local({ file_url: audio, transcript_location: transcript });
    const content = await loadRecordingContent(record, owner);
    expect(content.audio_url).toBeNull();
    expect(content.transcript_data?.segments).toEqual([]);
    expect(await localTranscriptAvailable(record, owner)).toBe(false);
    expect(touched()).toEqual([]);
  });

  it('uses the given audio reader, or none', async () => {
    fs.files.set(`${FOLDER}/recording.wav`, new Uint8Array([1]));
    const readAudio = vi.fn(async (path: string) => `kept:${path}`);
    expect((await loadRecordingContent(local(), 'u1', { readAudio })).audio_url).toBe(`kept:${FOLDER}/recording.wav`);
    expect((await loadRecordingContent(local(), 'u1', { readAudio: null })).audio_url).toBeNull();
    expect(readAudio).toHaveBeenCalledTimes(1);
  });
});

describe('a recording held elsewhere', () => {
  const answer = { audio_url: 'https://drive.example/a.wav', transcript_data: { segments: [[0, 1, 'A', 'hi']] }, extra: 1 };
  // What the screens meet: segments in object form, and only the keys they read.
  const read = { audio_url: answer.audio_url, transcript_data: { segments: [{ start: 0, end: 1, speaker: 'A', text: 'hi' }] } };

  it.each([
    ['google', { google_drive_file_id: 'g1' }, '/api/cloud/google/file/r1', read],
    ['google', { upload_locations: [{ storage_type: 'google_drive', file_type: 'audio', file_id: 'g' }] }, '/api/cloud/google/file/r1', read],
    ['onedrive', { onedrive_file_id: 'o1' }, '/api/cloud/onedrive/file/r1', read],
    ['platform', { target_cloud_provider: 's3' }, '/api/database/recording/r1/platform-s3-access', read],
    ['platform', {}, '/api/database/recording/r1/platform-s3-access', read],
  ])('%s content comes from its call', async (location, fields, path, expected) => {
    server.use(http.get(`${API}${path.slice(4)}`, () => HttpResponse.json({ data: answer })));
    const record: RecordingRecord = { id: 'r1', file_location: 'cloud', ...fields };
    expect(contentLocationOf(record)).toBe(location);
    expect(await loadRecordingContent(record, 'u1')).toEqual(expected);
    expect(sent.map((s) => s.url.pathname)).toEqual([path]);
  });

  it('a local record is read locally even with a drive id', () => {
    expect(contentLocationOf(local({ google_drive_file_id: 'g1' }))).toBe('local');
  });

  it('rejects with the service error', async () => {
    server.use(http.get(`${API}/cloud/google/file/r1`, () => HttpResponse.json({ message: 'Drive not connected' }, { status: 400 })));
    await expect(loadRecordingContent({ id: 'r1', google_drive_file_id: 'g' }, 'u1')).rejects.toMatchObject({ response: { status: 400 } });
  });
});

describe('the folder owner', () => {
  it("is a parked save's user, else the signed-in user, else none", () => {
    useAuthStore.setState({ user: { id: 7 } });
    usePendingSyncStore.setState({ entries: [{ id: 'p1', userId: 'u9' } as PendingSyncEntry] });
    expect(recordingFolderOwner({ id: 'p1', pending_sync: true })).toBe('u9');
    expect(recordingFolderOwner({ id: 'r1' })).toBe(7);
    useAuthStore.setState({ user: null });
    expect(recordingFolderOwner({ id: 'r1' })).toBeNull();
  });
});
