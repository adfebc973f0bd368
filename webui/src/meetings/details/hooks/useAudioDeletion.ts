import { useState } from 'react';
import { errorText } from '../../../frame/session/utils/errorTexts';
import type { RecordingRecord } from '../../records/records';
import { deleteRecordingAudio } from '../../recordings/api/deleteRecordingAudio';
import { reloadRecording } from '../../recordings/content/recordingContent';
import { deletePendingAudio } from '../../sync/pendingSync';

interface AudioDeletionInput {
  id: string;
  record: RecordingRecord;
  /** Playback stops once the service has let the audio go. */
  stopPlayback: () => void;
  /** The file on this computer, for a local recording; resolves once it is gone or left. */
  removeLocalAudio: (() => Promise<void>) | null;
  setError: (text: string | null) => void;
}

/** Deleting the recording's audio, kept or parked, behind its confirmation. */
export function useAudioDeletion({ id, record, stopPlayback, removeLocalAudio, setError }: AudioDeletionInput) {
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [deletedNow, setDeletedNow] = useState(false);

  const confirm = async () => {
    if (deleting) return;
    setDeleting(true);
    try {
      if (record.pending_sync) await deletePendingAudio(id);
      else await deleteRecordingAudio(id);
      stopPlayback();
      // "Deleted" is said once the file on this computer is gone too, not while it is going.
      try {
        if (removeLocalAudio) await removeLocalAudio();
      } finally {
        setDeletedNow(true);
        setConfirming(false);
      }
      void reloadRecording(id);
    } catch (failure) {
      setConfirming(false);
      setError(errorText(failure, 'The audio file could not be deleted. Please try again.'));
    } finally {
      setDeleting(false);
    }
  };

  return {
    confirming,
    ask: () => setConfirming(true),
    cancel: () => !deleting && setConfirming(false),
    deleting,
    deletedNow,
    confirm,
  };
}
