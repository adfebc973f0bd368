import { useNavigate } from 'react-router';
import type { RecordingRecord } from '../../records/records';
import { deleteRecording } from '../../recordings/api/deleteRecording';
import { deletePendingRecording } from '../../../saving/parked/deleteParked';
import { invalidateRecordingQueries } from '../../../saving/parked/utils/invalidateRecordingQueries';
import { useConfirmedDeletion } from './useConfirmedDeletion';

/** Deleting the whole recording, kept or parked; History follows. */
export function useRecordingDeletion(id: string, record: RecordingRecord, setError: (text: string | null) => void) {
  const navigate = useNavigate();
  const deletion = useConfirmedDeletion(
    async () => {
      if (record.pending_sync) await deletePendingRecording(id);
      else await deleteRecording(id);
      invalidateRecordingQueries();
      void navigate('/history');
    },
    'Could not delete the recording.',
    setError,
  );
  return { ...deletion, cancel: deletion.close };
}
