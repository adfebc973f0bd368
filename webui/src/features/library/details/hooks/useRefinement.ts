import type { RecordingRecord } from '../../records/records';
import { recordingFolderOwner } from '../../recordings/content/recordingContent';
import { useRefinementRuns } from '../stores/useRefinementRuns';
import { startRefinement } from '../utils/refineRecording';
import { useRefinementResult } from './useRefinementResult';

/** The recording's refinement: started from the audio, followed while it runs, its result when it ends. */
export function useRefinement(
  record: RecordingRecord,
  audioUrl: string | null,
  contentLanguage: string | null,
  setError: (text: string | null) => void,
) {
  const id = String(record.id);
  const run = useRefinementRuns((state) => state.runs[id]);
  const { resultDialog, closeResultDialog } = useRefinementResult(id);

  const refine = () => {
    if (!audioUrl || run) return;
    setError(null);
    startRefinement({ record, owner: recordingFolderOwner(record), audioUrl, contentLanguage });
  };

  return {
    refine,
    /** A refinement can start: the audio is there to upload. */
    canRefine: audioUrl !== null,
    refining: run !== undefined,
    refinementStep: run?.step ?? '',
    refinementPercent: run?.percent ?? 0,
    resultDialog,
    closeResultDialog,
  };
}
