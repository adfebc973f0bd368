import { useState } from 'react';
import type { RecordingRecord } from '../../records/records';
import { deleteRecordingAudio } from '../../recordings/api/deleteRecordingAudio';
import { reloadRecording } from '../../recordings/content/recordingContent';
import { deletePendingAudio } from '../../../saving/parked/deleteParked';
import { useConfirmedDeletion } from './useConfirmedDeletion';

interface AudioDeletionInput {
  id: string;
  record: RecordingRecord;
  /** Playback stops once the service has let the audio go. */
  stopPlayback: () => void;
  /** The file on this computer, for a local recording; resolves once it is gone or left. */
  removeLocalAudio: (() => Promise<void>) | null;
  setError: (text: string | null) => void;
}

/** Deleting the recording's audio, kept or parked; the transcript and the rest stay. */
export function useAudioDeletion({ id, record, stopPlayback, removeLocalAudio, setError }: AudioDeletionInput) {
  const [deletedNow, setDeletedNow] = useState(false);
  const deletion = useConfirmedDeletion(
    async (close) => {
      if (record.pending_sync) await deletePendingAudio(id);
      else await deleteRecordingAudio(id);
      stopPlayback();
      // "Deleted" is said once the file on this computer is gone too, not while it is going.
      try {
        if (removeLocalAudio) await removeLocalAudio();
      } finally {
        setDeletedNow(true);
        close();
      }
      void reloadRecording(id);
    },
    'The audio file could not be deleted. Please try again.',
    setError,
  );
  // The dialog stays while the delete runs: it says it is deleting.
  return { ...deletion, cancel: () => !deletion.deleting && deletion.close(), deletedNow };
}
