import { installFakeNative, type FakeNative } from '../../../../shared/native/fake';
import { confinedRecordingPath } from './confinedPath';

const FOLDER = '/home/user/Downloads/Zorpavello/u1/r1';
let native: FakeNative;
beforeEach(() => {
  native = installFakeNative({});
});
afterEach(() => native.uninstall());

// Records and parked entries come from outside: whatever they hold, the answer is a path inside
// the recording's folder or null, never a script error.
it.each([
  ['a file in the folder', `${FOLDER}/recording.wav`, `${FOLDER}/recording.wav`],
  ['a dot segment that stays inside', `${FOLDER}/./attachments/../transcript.json`, `${FOLDER}/transcript.json`],
  ['the folder above', `${FOLDER}/../r2/recording.wav`, null],
  ['a file kept under a Downloads folder renamed since', '/home/user/Téléchargements/Zorpavello/u1/r1/attachments/p.png', `${FOLDER}/attachments/p.png`],
  ['another recording under an old Downloads folder', '/home/user/Old/Zorpavello/u1/r2/recording.wav', null],
  ['a climb out of an old recording folder', '/home/user/Old/Zorpavello/u1/r1/../../u1/r1/../r2/x.wav', null],
  ['the old recording folder itself', '/home/user/Old/Zorpavello/u1/r1', null],
  ['a relative path', 'recording.wav', null],
  ['a number', 42, null],
  ['an object', { path: `${FOLDER}/recording.wav` }, null],
  ['a list', [`${FOLDER}/recording.wav`], null],
  ['a boolean', true, null],
  ['nothing', undefined, null],
])('%s gives %j', async (_case, path, expected) => {
  expect(await confinedRecordingPath(path, 'u1', 'r1')).toBe(expected);
});

it.each([['..', 'r1'], ['u1', '../r2'], ['.hidden', 'r1'], ['', 'r1']])('gives null for the owner %j and recording %j', async (userId, recordingId) => {
  expect(await confinedRecordingPath(`${FOLDER}/recording.wav`, userId, recordingId)).toBeNull();
});
