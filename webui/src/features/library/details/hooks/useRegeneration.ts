import { useState } from 'react';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import type { RecordingRecord, TranscriptEntry } from '../../records/records';
import { trackContentWork } from '../../actions/stores/contentWork';
import {
  NO_STORED_TRANSCRIPT_TEXT,
  regenerateAndStore,
  regenerationFailureText,
  type RegenerationKind,
} from '../../actions/utils/contentUpdates';
import { recordingFolderOwner, reloadRecording } from '../../recordings/content/recordingContent';
import { loggableError } from '../../recordings/utils/loggableError';

/** A new summary or new action items made from the transcript, stored where the transcript is. */
export function useRegeneration(
  record: RecordingRecord,
  segments: readonly TranscriptEntry[],
  contentLanguage: string | null,
  setError: (text: string | null) => void,
) {
  const [regenerating, setRegenerating] = useState<RegenerationKind | null>(null);
  const id = String(record.id);

  const regenerate = async (kind: RegenerationKind) => {
    if (segments.length === 0) {
      setError('There is no transcript to work from.');
      return;
    }
    if (!record.transcript_location) {
      setError(NO_STORED_TRANSCRIPT_TEXT);
      return;
    }
    setRegenerating(kind);
    setError(null);
    try {
      await trackContentWork(id, () =>
        regenerateAndStore(record, recordingFolderOwner(record), kind, segments, contentLanguage ?? undefined),
      );
      void reloadRecording(id);
    } catch (failure) {
      console.error('[recording] regeneration failed:', loggableError(failure));
      setError(errorText(failure, regenerationFailureText(kind)));
      // The local file may hold the new text although the service refused it.
      if (record.file_location === 'local') void reloadRecording(id);
    } finally {
      setRegenerating(null);
    }
  };

  return { regenerating, regenerate };
}
