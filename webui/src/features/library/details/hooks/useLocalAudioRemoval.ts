import { useState } from 'react';
import { remove } from '../../../../shared/native/fs';
import type { RecordingRecord } from '../../records/records';
import { confinedRecordingPath } from '../../recordings/utils/confinedPath';
import { loggableError } from '../../recordings/utils/loggableError';

export const LOCAL_AUDIO_LEFT =
  'The audio was deleted from your account, but its file could not be removed from this computer.';

/** The service's delete marks the audio gone; for a local recording the file itself goes too. */
export function useLocalAudioRemoval(
  id: string,
  record: RecordingRecord,
  owner: string | number | null,
  localAudio: { forget: () => void },
  setError: (text: string | null) => void,
) {
  const [localAudioLeft, setLocalAudioLeft] = useState(false);

  const removeLocalAudio = async () => {
    localAudio.forget();
    const path = await confinedRecordingPath(record.file_url, owner ?? '', id);
    if (!path) return;
    try {
      await remove(path);
    } catch (failure) {
      console.error('[recording] could not remove the local audio file:', loggableError(failure));
      setLocalAudioLeft(true);
      setError(LOCAL_AUDIO_LEFT);
    }
  };

  return { localAudioLeft, removeLocalAudio };
}
