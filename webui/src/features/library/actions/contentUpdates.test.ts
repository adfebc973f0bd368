import { http, HttpResponse } from 'msw';
import { resetAuthStoreForTests, useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import type { RecordingRecord } from '../records/records';
import { fakeFiles, type FakeFiles } from '../../../test/fakeFiles';
import { API, startServiceServer } from '../../../test/serviceServer';
import { NO_STORED_TRANSCRIPT_TEXT, storeRegeneratedContent, storeSpeakerNames } from './utils/contentUpdates';

const { server, sent } = startServiceServer();
const FOLDER = '/home/user/Downloads/Zorpavello/7/l1';
let native: FakeNative;
let fs: FakeFiles;

beforeEach(() => {
  fs = fakeFiles();
  native = installFakeNative({ commands: fs.commands });
  resetAuthStoreForTests();
  useAuthStore.setState({ token: 't', user: { id: 7 }, hydrated: true });
  server.use(
    http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({ data: null })),
    http.post(`${API}/database/update/transcript-speaker`, () => HttpResponse.json({ data: null })),
  );
});
afterEach(() => native.uninstall());

const segments = [{ text: 'Hello', start: 0, end: 1, speaker: 'SPEAKER_0' }];
const local = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'l1', file_location: 'local', transcript_location: `${FOLDER}/transcript.json`, language: 'english', ...fields,
});
const cloud: RecordingRecord = { id: 'c1', file_location: 's3', transcript_location: 's3:transcripts/c1.json' };
function fileHolds(content: unknown) {
  fs.files.set(`${FOLDER}/transcript.json`, new TextEncoder().encode(JSON.stringify(content)));
}
const file = () => JSON.parse(fs.text(`${FOLDER}/transcript.json`)!);
const bodies = (path: string) => Promise.all(sent.filter((s) => s.url.pathname === `/api${path}`).map((s) => s.request.clone().json()));

describe('storing regenerated content', () => {
  it('stores a summary and the action items that came with it, on the service and in the local file', async () => {
    fileHolds({ segments, summary: null, action_items: ['Old'], summary_en: 'kept' });
    await storeRegeneratedContent(local(), 7, { summary: 'New **sum**', actionItems: [] });
    expect(await bodies('/database/update/transcript-content')).toEqual([
      { transcript_location: `${FOLDER}/transcript.json`, recording_id: 'l1', summary: 'New **sum**', action_items: [] },
    ]);
    expect(file()).toEqual({ segments, summary: 'New **sum**', action_items: [], summary_en: 'kept' });
  });

  it('keeps the generated text in the local file when the service refuses it', async () => {
    fileHolds({ segments, summary: null, action_items: null });
    server.use(http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({ details: 'Busy' }, { status: 503 })));
    await expect(storeRegeneratedContent(local(), 7, { summary: 'Kept summary' })).rejects.toMatchObject({ response: { status: 503 } });
    expect(file().summary).toBe('Kept summary');
  });

  it('touches no file for a service recording, and only the file for a parked one', async () => {
    await storeRegeneratedContent(cloud, 7, { actionItems: ['Call Bo'] });
    expect(await bodies('/database/update/transcript-content')).toEqual([
      { transcript_location: 's3:transcripts/c1.json', recording_id: 'c1', action_items: ['Call Bo'] },
    ]);
    sent.length = 0;
    fileHolds({ segments });
    await storeRegeneratedContent(local({ pending_sync: true }), 7, { actionItems: ['Call Bo'] });
    expect(sent.filter((s) => s.url.pathname.includes('/database/'))).toEqual([]);
    expect(file().action_items).toEqual(['Call Bo']);
  });

  it('writes nothing outside the recording’s own folder', async () => {
    const outside = '/home/user/Documents/notes.json';
    fs.files.set(outside, new TextEncoder().encode('{"segments":[]}'));
    await expect(storeRegeneratedContent(local({ transcript_location: `${FOLDER}/../../../../../Documents/notes.json` }), 7, { summary: 'x' }))
      .rejects.toThrow(NO_STORED_TRANSCRIPT_TEXT);
    expect(sent).toEqual([]);
    expect(fs.text(outside)).toBe('{"segments":[]}');
  });
});

describe('renaming speakers', () => {
  it('renames on the service and in the local file, both transcript forms', async () => {
    fileHolds({ segments: [...segments, [2, 3, 'SPEAKER_1', 'Hi'], { text: 'no label' }], summary: 'S' });
    await storeSpeakerNames(local(), 7, { SPEAKER_0: 'Ann ' });
    expect(await bodies('/database/update/transcript-speaker')).toEqual([
      { transcript_location: `${FOLDER}/transcript.json`, speaker_mappings: { SPEAKER_0: 'Ann ' }, recording_id: 'l1' },
    ]);
    expect(file()).toEqual({ segments: [{ ...segments[0], speaker: 'Ann ' }, [2, 3, 'SPEAKER_1', 'Hi'], { text: 'no label' }], summary: 'S' });
  });

  it('sends nothing for an empty mapping', async () => {
    await storeSpeakerNames(local(), 7, {});
    expect(sent).toEqual([]);
  });
});
