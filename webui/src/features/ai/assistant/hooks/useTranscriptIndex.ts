import { useEffect, useMemo, useReducer, useState } from 'react';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { createVectorIndex } from '../../api/createVectorIndex';
import type { TranscriptEntry } from '../../../library/records/records';
import { loggableError } from '../../../library/recordings/utils/loggableError';

export const INDEX_FAILED_TEXT = 'Could not index this transcript.';

/** One chance to index: an opening of the panel with a title and a transcript. */
interface Attempt {
  recordingTitle: string;
  transcript: readonly TranscriptEntry[];
  openings: number;
}

type IndexState =
  | { status: 'idle' }
  | { status: 'indexing'; attempt: Attempt }
  | { status: 'indexed'; name: string }
  // The attempt ran out: it failed (`failure`, until a question is asked) or gave no name.
  | { status: 'unindexed'; attempt: Attempt; failure: string | null };

type IndexEvent =
  | { type: 'started'; attempt: Attempt }
  | { type: 'answered'; attempt: Attempt; name: string | null }
  | { type: 'failed'; attempt: Attempt; failure: string }
  | { type: 'closed' }
  | { type: 'questionAsked' };

function reduce(state: IndexState, event: IndexEvent): IndexState {
  switch (event.type) {
    case 'started':
      return state.status === 'indexed' ? state : { status: 'indexing', attempt: event.attempt };
    case 'answered':
    case 'failed': {
      // An answer for an attempt that is no longer the running one is stale: dropped.
      if (state.status !== 'indexing' || state.attempt !== event.attempt) return state;
      if (event.type === 'answered' && event.name) return { status: 'indexed', name: event.name };
      return { status: 'unindexed', attempt: event.attempt, failure: event.type === 'failed' ? event.failure : null };
    }
    case 'closed':
      return state.status === 'indexing' ? { status: 'idle' } : state;
    case 'questionAsked':
      return state.status === 'unindexed' ? { ...state, failure: null } : state;
  }
}

function sameTranscript(a: readonly TranscriptEntry[], b: readonly TranscriptEntry[]): boolean {
  return (
    a.length === b.length &&
    a.every((entry, i) => entry.text === b[i].text && entry.start === b[i].start && entry.end === b[i].end && entry.speaker === b[i].speaker)
  );
}

/**
 * The transcript as the panel last saw it: a parent that rebuilds an equal list on every render
 * (a playing audio re-renders the details screen several times a second) must not restart the
 * index request each time.
 */
function useStableTranscript(segments: readonly TranscriptEntry[]) {
  const [stable, setStable] = useState(segments);
  if (stable !== segments && !sameTranscript(stable, segments)) setStable(segments);
  return stable;
}

/**
 * The index of a transcript for the assistant: made at most once per panel, tried again at each
 * opening or new title or transcript after an attempt ran out, and never held for an attempt
 * that is no longer the current one.
 */
export function useTranscriptIndex(open: boolean, openings: number, recordingTitle: string, segments: readonly TranscriptEntry[]) {
  const transcript = useStableTranscript(segments);
  const attempt = useMemo(() => ({ recordingTitle, transcript, openings }), [recordingTitle, transcript, openings]);
  const [state, dispatch] = useReducer(reduce, { status: 'idle' });

  const due =
    open &&
    transcript.length > 0 &&
    (state.status === 'idle' || (state.status !== 'indexed' && state.attempt !== attempt));

  useEffect(() => {
    if (!due) return;
    dispatch({ type: 'started', attempt });
    createVectorIndex(attempt.recordingTitle, attempt.transcript).then(
      (answer) => {
        const name = typeof answer?.collection_name === 'string' && answer.collection_name !== '' ? answer.collection_name : null;
        dispatch({ type: 'answered', attempt, name });
      },
      (failure: unknown) => {
        console.error('[ask-tavik] indexing failed:', loggableError(failure));
        dispatch({ type: 'failed', attempt, failure: errorText(failure, INDEX_FAILED_TEXT, { serviceWordsOnly: true }) });
      },
    );
  }, [due, attempt]);

  useEffect(() => {
    if (!open) dispatch({ type: 'closed' });
  }, [open]);

  return {
    indexName: state.status === 'indexed' ? state.name : null,
    indexing: due || (state.status === 'indexing' && open),
    failure: state.status === 'unindexed' ? state.failure : null,
    questionAsked: () => dispatch({ type: 'questionAsked' }),
  };
}
