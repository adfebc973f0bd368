import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { InvalidPathSegmentError, pathSegment, servicePath } from '../../../../shared/session/api/servicePath';
import { completeActionItem, reopenActionItem } from '../../../action-items/api/changeActionItem';
import { fetchRefinementJob } from '../../../ai/api/refinementJobs';
import { fetchShareLink } from '../../../sharing/sharing/api/fetchShareLink';
import { discardImportJob } from '../../../upload/api/discardImportJob';
import { fetchImportJobStatus } from '../../../upload/api/fetchImportJobStatus';
import { startServiceServer } from '../../../../test/serviceServer';
import { deleteAttachment } from './deleteAttachment';
import { deleteRecording } from './deleteRecording';
import { deleteRecordingAudio } from './deleteRecordingAudio';
import { fetchPlatformContent } from './fetchRecordingContent';
import { renameRecording } from './renameRecording';
import { uploadAttachment } from './uploadAttachment';

vi.mock('../../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: (await import('../../../../test/shellFetch')).shellFetchPassThrough }));

const { sent } = startServiceServer();

beforeEach(() => useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } }));
afterEach(() => useAuthStore.setState({ token: null, user: null }));

describe('ids in service paths', () => {
  it('puts each value into one segment of its own', () => {
    expect(servicePath`/database/recording/${'a/b?c#d'}/attachments/${7}`).toBe('/database/recording/a%2Fb%3Fc%23d/attachments/7');
    // An encoded dot segment from the service stays a literal name, not a dot segment.
    expect(pathSegment('%2E%2E')).toBe('%252E%252E');
    expect(pathSegment('...')).toBe('...');
    for (const bad of ['', '.', '..']) expect(() => pathSegment(bad)).toThrow(InvalidPathSegmentError);
  });

  // A dot segment would send the call to the collection above (Remove of an attachment "..":
  // DELETE of the recording itself); nothing goes out instead.
  it.each([
    ['an attachment', () => deleteAttachment('rec-1', '..')],
    ['a recording delete', () => deleteRecording('.')],
    ['a recording rename', () => renameRecording('..', 'x')],
    ['a recording audio delete', () => deleteRecordingAudio('..')],
    ['a recording content', () => fetchPlatformContent('..')],
    ['an attachment upload', () => uploadAttachment({ recordingId: '..', bytes: new Uint8Array(1), fileName: 'a.png', contentType: 'image/png' })],
    ['an action item', () => completeActionItem('..')],
    ['an action item reopened', () => reopenActionItem('')],
    ['an import job status', () => fetchImportJobStatus('..')],
    ['an import job discard', () => discardImportJob('.')],
    ['a refinement job', () => fetchRefinementJob('..')],
    ['a share link', () => fetchShareLink('..')],
  ])('refuses %s with a dot id and sends nothing', async (_name, call) => {
    await expect(call()).rejects.toThrow(InvalidPathSegmentError);
    expect(sent).toEqual([]);
  });
});
