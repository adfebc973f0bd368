import { http, HttpResponse } from 'msw';
import { resetAuthStoreForTests, useAuthStore } from '../../frame/session/stores/useAuthStore';
import { installFakeNative, type FakeNative } from '../../native/fake';
import type { RecordingRecord } from '../records/records';
import { fakeFiles, type FakeFiles } from '../testing/fakeFiles';
import { API, startServiceServer } from '../testing/serviceServer';
import { regenerateContent, regenerateRefusal, renameRecordingSpeakers } from './utils/contentUpdates';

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
    http.post(`${API}/agent/generate-summary`, () => HttpResponse.json({ data: { summary: 'New **sum**', action_items: [] } })),
    http.post(`${API}/agent/generate-action-items`, () => HttpResponse.json({ data: { action_items: ['Call Bo'] } })),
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

it.each([
  ['no segments', local(), [], 'There is no transcript to work from.'],
  ['no stored transcript', local({ transcript_location: undefined }), segments, 'This recording has no stored transcript to update.'],
  ['both present', local(), segments, null],
])('refuses a regeneration with %s', (_name, record, list, text) => expect(regenerateRefusal(record, list)).toBe(text));

describe('regenerating', () => {
  it('stores a summary and the action items that came with it, on the service and in the local file', async () => {
    fileHolds({ segments, summary: null, action_items: ['Old'], summary_en: 'kept' });
    await regenerateContent({ record: local(), kind: 'summary', segments, language: 'english' });
    expect(await bodies('/agent/generate-summary')).toEqual([{ transcript_text: 'SPEAKER_0: Hello', language: 'english' }]);
    expect(await bodies('/database/update/transcript-content')).toEqual([
      { transcript_location: `${FOLDER}/transcript.json`, recording_id: 'l1', summary: 'New **sum**', action_items: [] },
    ]);
    expect(file()).toEqual({ segments, summary: 'New **sum**', action_items: [], summary_en: 'kept' });
  });

  it('touches no file for a service recording, and only the file for a parked one', async () => {
    await regenerateContent({ record: cloud, kind: 'action-items', segments });
    expect(await bodies('/database/update/transcript-content')).toEqual([
      { transcript_location: 's3:transcripts/c1.json', recording_id: 'c1', action_items: ['Call Bo'] },
    ]);
    sent.length = 0;
    fileHolds({ segments });
    await regenerateContent({ record: local({ pending_sync: true }), kind: 'action-items', segments });
    expect(sent.filter((s) => s.url.pathname.includes('/database/'))).toEqual([]);
    expect(file().action_items).toEqual(['Call Bo']);
  });

  it('writes nothing outside the recording’s own folder', async () => {
    const outside = '/home/user/Documents/notes.json';
    fs.files.set(outside, new TextEncoder().encode('{"segments":[]}'));
    await expect(regenerateContent({ record: local({ transcript_location: `${FOLDER}/../../../../../Documents/notes.json` }), kind: 'summary', segments }))
      .rejects.toThrow("This recording's transcript file isn't available on this device.");
    expect(fs.text(outside)).toBe('{"segments":[]}');
  });
});

describe('renaming speakers', () => {
  it('renames on the service and in the local file, both transcript forms', async () => {
    fileHolds({ segments: [...segments, [2, 3, 'SPEAKER_1', 'Hi'], { text: 'no label' }], summary: 'S' });
    expect(await renameRecordingSpeakers(local(), { SPEAKER_0: 'Ann ' })).toBe(true);
    expect(await bodies('/database/update/transcript-speaker')).toEqual([
      { transcript_location: `${FOLDER}/transcript.json`, speaker_mappings: { SPEAKER_0: 'Ann ' }, recording_id: 'l1' },
    ]);
    expect(file()).toEqual({ segments: [{ ...segments[0], speaker: 'Ann ' }, [2, 3, 'SPEAKER_1', 'Hi'], { text: 'no label' }], summary: 'S' });
  });

  it.each([
    ['an empty mapping', local(), {}],
    ['no stored transcript', local({ transcript_location: '' }), { SPEAKER_0: 'Ann' }],
  ])('sends nothing for %s', async (_name, record, mapping) => {
    expect(await renameRecordingSpeakers(record, mapping)).toBe(false);
    expect(sent).toEqual([]);
  });
});
