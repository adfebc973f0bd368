import { useState } from 'react';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import type { RecordingRecord } from '../../records/records';
import { trackContentWork } from '../../actions/stores/contentWork';
import { storeSpeakerNames } from '../../actions/utils/contentUpdates';
import { recordingFolderOwner, reloadRecording } from '../../recordings/content/recordingContent';
import { loggableError } from '../../recordings/utils/loggableError';

/** Names for a refined transcript's speakers; a failure is shown and also rejects, so the editor stays open. */
export function useSpeakerRename(record: RecordingRecord, setError: (text: string | null) => void) {
  const [savingSpeakers, setSavingSpeakers] = useState(false);
  const id = String(record.id);

  const renameSpeakers = async (mapping: Record<string, string>) => {
    if (Object.keys(mapping).length === 0) return;
    setSavingSpeakers(true);
    try {
      await trackContentWork(id, () => storeSpeakerNames(record, recordingFolderOwner(record), mapping));
      void reloadRecording(id);
    } catch (failure) {
      console.error('[recording] speaker rename failed:', loggableError(failure));
      setError(errorText(failure, 'Could not rename speakers.'));
      throw failure;
    } finally {
      setSavingSpeakers(false);
    }
  };

  return { savingSpeakers, renameSpeakers };
}
