import { useEffect, useState } from 'react';
import { useRefinementRuns, type ResultDialog } from '../stores/useRefinementRuns';

/** A refinement's result shows on the screen open when it ends, also one opened while it ran. */
export function useRefinementResult(id: string) {
  const [resultDialog, setResultDialog] = useState<ResultDialog | null>(null);
  useEffect(
    () =>
      useRefinementRuns.subscribe((state, previous) => {
        const result = state.runs[id]?.result;
        if (result && result !== previous.runs[id]?.result) setResultDialog(result);
      }),
    [id],
  );
  return { resultDialog, closeResultDialog: () => setResultDialog(null) };
}
