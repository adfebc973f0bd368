// A save's last step, once the service has the take.
import { autoSummarize } from '../recordings/api/autoSummarize';
import { uploadAttachment } from '../recordings/api/uploadAttachment';
import { loggableError } from '../recordings/utils/loggableError';
import { deleteLocalFiles } from '../storage/localRecordingStorage';
import { removePendingEntry } from '../sync/pendingSync';
import { invalidateRecordingQueries } from '../sync/utils/invalidateRecordingQueries';
import type { Delivered } from './deliverSave';
import type { SaveJob } from './saveJob';
import type { KeptTake } from './writeAndPark';

/** Lists refreshed, a summary asked for, the photos sent, and the take's parked copy let go. */
export async function afterSave(job: SaveJob, kept: KeptTake, { serviceId, keptLocally }: Delivered): Promise<void> {
  const { snapshot } = job;
  invalidateRecordingQueries();
  void autoSummarize({
    recordingId: serviceId,
    segments: snapshot.segments,
    language: snapshot.language,
    localTranscriptPath: keptLocally ? kept.paths?.transcriptPath : undefined,
  });
  await uploadPhotos(job, kept, serviceId);
  if (kept.parked) await removePendingEntry(job.id);
  // A cloud recording lives on the service now; its copy here was only the park.
  if (kept.paths && !keptLocally) await deleteLocalFiles(kept.paths);
  await snapshot.journal?.forget();
}

async function uploadPhotos(job: SaveJob, kept: KeptTake, serviceId: string): Promise<void> {
  for (const attachment of job.snapshot.attachments) {
    try {
      await uploadAttachment({
        recordingId: serviceId,
        bytes: attachment.bytes,
        fileName: attachment.fileName,
        contentType: attachment.contentType,
        timestampSec: attachment.timestampSec,
      });
      // Its parked copy is not needed any more; one that failed stays in the folder.
      const parkedCopy = kept.parkedPhotos.get(attachment.id);
      if (parkedCopy) await deleteLocalFiles({ audioPath: parkedCopy });
    } catch (error) {
      console.warn('[recording] session attachment upload failed:', attachment.fileName, loggableError(error));
    }
  }
}
