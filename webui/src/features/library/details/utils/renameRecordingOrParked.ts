import { queryClient } from '../../../../shared/session/queryClient';
import type { RecordingRecord } from '../../records/records';
import { recordingKeys } from '../../recordings/api/keys';
import { renameRecording } from '../../recordings/api/renameRecording';
import { updatePendingEntry } from '../../../saving/parked/parkedQueue';

/** A new name for the recording, then its record and the lists read again. */
export async function renameRecordingOrParked(id: string, record: RecordingRecord, name: string) {
  if (record.pending_sync) {
    // The service does not know a parked recording yet; the sync registers it under this name.
    await updatePendingEntry(id, { title: name });
  } else {
    await renameRecording(id, name);
  }
  void queryClient.invalidateQueries({ queryKey: recordingKeys.detail(id) });
  void queryClient.invalidateQueries({ queryKey: recordingKeys.all });
}
