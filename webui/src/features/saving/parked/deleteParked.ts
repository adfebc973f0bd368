// Deleting a recording that has not reached the service yet, or is reaching it right now.
import { confinedRecordingPath } from '../../library/recordings/utils/confinedPath';
import { deleteRecording } from '../../library/recordings/api/deleteRecording';
import { fetchRecording } from '../../library/recordings/api/fetchRecording';
import { deleteLocalFiles } from '../storage/localRecordingStorage';
import { deleteAudioOnService, deliveryUnderWay } from './deliver';
import { findPendingEntry, removePendingEntry, updatePendingEntry } from './parkedQueue';
import { invalidateRecordingQueries } from './utils/invalidateRecordingQueries';

const listedOnService = (id: string) =>
  fetchRecording(id).then(
    () => true,
    () => false,
  );

/**
 * Removes a parked recording and its files; nothing is sent to the service, unless its delivery
 * was bringing it over: then that is waited for and, when the service now lists it, it is deleted
 * there too, so a deleted recording never comes back.
 */
export async function deletePendingRecording(id: string): Promise<void> {
  const entry = findPendingEntry(id);
  const under = deliveryUnderWay(id);
  // Out of the queue first: a delivery that has not reached it yet skips it.
  await removePendingEntry(id);
  if (under) {
    await under;
    if (await listedOnService(id)) {
      await deleteRecording(id);
      invalidateRecordingQueries();
    }
  }
  if (!entry) return;
  const inFolder = (path: string) => confinedRecordingPath(path, entry.userId, entry.id);
  await deleteLocalFiles({ audioPath: await inFolder(entry.audioPath), transcriptPath: await inFolder(entry.transcriptPath) });
  for (const attachment of entry.attachments ?? []) {
    await deleteLocalFiles({ audioPath: await inFolder(attachment.path) });
  }
}

/**
 * Deletes a parked recording's audio as far as the service is concerned (the caller removes the
 * file): the service does not know the recording yet, so the entry keeps the deletion for its
 * delivery. A delivery that brought it over meanwhile is waited for, and the service then asked directly.
 */
export async function deletePendingAudio(id: string): Promise<void> {
  if (findPendingEntry(id)) await updatePendingEntry(id, { audioDeleted: true });
  await deliveryUnderWay(id);
  if (findPendingEntry(id)) return;
  if (await listedOnService(id)) await deleteAudioOnService(id);
}
