import { useState } from 'react';
import { useNavigate } from 'react-router';
import { errorText } from '../../../frame/session/utils/errorTexts';
import type { RecordingRecord } from '../../records/records';
import { deleteRecording } from '../../recordings/api/deleteRecording';
import { deletePendingRecording } from '../../sync/pendingSync';
import { invalidateRecordingQueries } from '../../sync/utils/invalidateRecordingQueries';

/** Deleting the whole recording, kept or parked, behind its confirmation; History follows. */
export function useRecordingDeletion(id: string, record: RecordingRecord, setError: (text: string | null) => void) {
  const navigate = useNavigate();
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const confirm = async () => {
    if (deleting) return;
    setDeleting(true);
    try {
      if (record.pending_sync) await deletePendingRecording(id);
      else await deleteRecording(id);
      invalidateRecordingQueries();
      void navigate('/history');
    } catch (failure) {
      setConfirming(false);
      setError(errorText(failure, 'Could not delete the recording.'));
    } finally {
      setDeleting(false);
    }
  };

  return { confirming, ask: () => setConfirming(true), cancel: () => setConfirming(false), deleting, confirm };
}
