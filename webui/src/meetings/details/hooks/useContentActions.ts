import { useEffect, useRef, useState } from 'react';
import { queryClient } from '../../../frame/session/queryClient';
import { errorText } from '../../../frame/session/utils/errorTexts';
import { translateToEnglish, type TranslationResult } from '../../ai/api/translateToEnglish';
import type { RecordingRecord, TranscriptEntry } from '../../records/records';
import type { ActionItemsCardProps } from '../../recording-cards/ActionItemsCard';
import {
  actionItemsNoneFound,
  canRegenerateActionItems,
  canRegenerateSummary,
  isNonEnglishLanguage,
} from '../../recording-cards/contentFilters';
import type { SummaryCardProps } from '../../recording-cards/SummaryCard';
import {
  contentStoreTarget,
  NO_STORED_TRANSCRIPT_TEXT,
  regenerateAndStore,
  regenerationFailureText,
  storeSpeakerNames,
  type RegenerationKind,
} from '../../recording-actions/utils/contentUpdates';
import { updateTranscriptContent } from '../../recordings/api/updateTranscriptContent';
import { recordingContentKey, recordingFolderOwner, reloadRecording } from '../../recordings/content/recordingContent';
import { loggableError } from '../../recordings/utils/loggableError';
import { updateLocalTranscript } from '../../storage/localRecordingStorage';
import { trackContentWork } from '../../recording-actions/stores/contentWork';
import { useRefinementRuns, type ResultDialog } from '../stores/useRefinementRuns';
import { startRefinement } from '../utils/refineRecording';

/** The screen's record, content and derived values the actions work on. */
export interface ContentActionsInput {
  record: RecordingRecord;
  /** The content's `audio_url`: what a refinement uploads. */
  audioUrl: string | null;
  segments: readonly TranscriptEntry[];
  /** The meaningful summary, or null. */
  summary: string | null;
  /** The meaningful action items (an empty list when none). */
  actionItems: readonly string[];
  contentLanguage: string | null;
  /** The content is still loading: what there is to regenerate is not known yet. */
  contentLoading?: boolean;
  /** The screen's error banner. */
  setError: (text: string | null) => void;
}

interface Translation {
  summary: string | null;
  actionItems: string[] | null;
}

interface TranslatedState {
  signature: string;
  translation: Translation | null;
  showingSummary: boolean;
  showingItems: boolean;
}

const untranslated = (signature: string): TranslatedState => ({ signature, translation: null, showingSummary: false, showingItems: false });

const present = <T>(value: T | null): T | undefined => (value === null ? undefined : value);

/**
 * Regenerate, rename speakers, translate and refine, for the details screen. A translation or
 * refinement that outlives the screen still stores its result; only the screen's own display is
 * dropped.
 */
export function useContentActions(input: ContentActionsInput) {
  const { record, audioUrl, segments, summary, actionItems, contentLanguage, contentLoading = false, setError } = input;
  const id = String(record.id);
  const owner = recordingFolderOwner(record);
  const reload = () => reloadRecording(id);
  const [regenerating, setRegenerating] = useState<RegenerationKind | null>(null);
  const [translatedState, setTranslatedState] = useState<TranslatedState>(() => untranslated(''));
  const [translating, setTranslating] = useState(false);
  const [savingSpeakers, setSavingSpeakers] = useState(false);
  const [resultDialog, setResultDialog] = useState<ResultDialog | null>(null);
  const run = useRefinementRuns((state) => state.runs[id]);

  // What a translation was made of: once the summary or the items change (a regeneration or a
  // refinement rewrote them), the translation and both flags are reset.
  const contentSignature = JSON.stringify([id, summary, actionItems]);
  const shown = translatedState.signature === contentSignature ? translatedState : untranslated(contentSignature);
  const { translation } = shown;
  const signature = useRef(contentSignature);
  useEffect(() => {
    signature.current = contentSignature;
  });
  const updateShown = (change: Partial<TranslatedState>, forSignature = contentSignature) =>
    setTranslatedState((state) => ({ ...(state.signature === forSignature ? state : untranslated(forSignature)), ...change }));
  const pending = useRef<{ signature: string; call: Promise<Translation | null> } | null>(null);

  // A refinement's result shows on the screen open when it ends, also one opened while it ran.
  useEffect(
    () =>
      useRefinementRuns.subscribe((state, previous) => {
        const result = state.runs[id]?.result;
        if (result && result !== previous.runs[id]?.result) setResultDialog(result);
      }),
    [id],
  );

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
      await trackContentWork(id, () => regenerateAndStore(record, owner, kind, segments, contentLanguage ?? undefined));
      void reload();
    } catch (failure) {
      console.error('[recording] regeneration failed:', loggableError(failure));
      setError(errorText(failure, regenerationFailureText(kind)));
      // The local file may hold the new text although the service refused it.
      if (record.file_location === 'local') void reload();
    } finally {
      setRegenerating(null);
    }
  };

  const renameSpeakers = async (mapping: Record<string, string>) => {
    if (Object.keys(mapping).length === 0) return;
    setSavingSpeakers(true);
    try {
      await trackContentWork(id, () => storeSpeakerNames(record, owner, mapping));
      void reload();
    } catch (failure) {
      console.error('[recording] speaker rename failed:', loggableError(failure));
      setError(errorText(failure, 'Could not rename speakers.'));
      throw failure;
    } finally {
      setSavingSpeakers(false);
    }
  };

  const storeTranslation = async (answer: TranslationResult, originalLanguage: string | null) => {
    if (!record.transcript_location) return;
    const fields = {
      summary_en: answer.summary_en ?? null,
      action_items_en: answer.action_items_en ?? null,
      original_language: originalLanguage,
    };
    try {
      const target = await contentStoreTarget(record, owner);
      if (target.localPath) {
        await updateLocalTranscript(target.localPath, fields);
      } else {
        await updateTranscriptContent({
          recordingId: id,
          transcriptLocation: target.transcriptLocation,
          summaryEn: present(fields.summary_en),
          actionItemsEn: present(fields.action_items_en),
          originalLanguage: present(fields.original_language),
        });
      }
      queryClient.setQueryData(recordingContentKey(record), (cached: { transcript_data?: object | null } | undefined) =>
        cached ? { ...cached, transcript_data: { ...cached.transcript_data, ...fields } } : cached,
      );
    } catch (failure) {
      console.error('[recording] failed to persist translation:', loggableError(failure));
    }
  };

  // One call serves both cards; a second toggle while it runs waits for the same answer.
  const ensureTranslation = (): Promise<Translation | null> => {
    if (translation && (translation.summary !== null || (translation.actionItems?.length ?? 0) > 0)) return Promise.resolve(translation);
    const askedFor = contentSignature;
    if (pending.current?.signature === askedFor) return pending.current.call;
    const call = trackContentWork(id, async () => {
      setTranslating(true);
      try {
        const answer = await translateToEnglish(summary, actionItems);
        // The summary or items changed while the call ran: this answer belongs to old texts.
        if (signature.current !== askedFor) return null;
        const made = { summary: answer.summary_en ?? null, actionItems: answer.action_items_en ?? null };
        updateShown({ translation: made }, askedFor);
        void trackContentWork(id, () => storeTranslation(answer, answer.original_language ?? contentLanguage));
        return made;
      } catch (failure) {
        console.error('[recording] translation failed:', loggableError(failure));
        if (signature.current === askedFor) setError(errorText(failure, 'Could not translate this recording.'));
        return null;
      } finally {
        // A newer call, for the texts as they are now, may still run: its spinner stays.
        if (pending.current?.signature === askedFor) {
          pending.current = null;
          setTranslating(false);
        }
      }
    });
    pending.current = { signature: askedFor, call };
    return call;
  };

  const toggle = async (key: 'showingSummary' | 'showingItems') => {
    const askedFor = contentSignature;
    if (shown[key]) {
      updateShown({ [key]: false });
      return;
    }
    if (await ensureTranslation()) updateShown({ [key]: true }, askedFor);
  };

  const refine = () => {
    if (!audioUrl || run) return;
    setError(null);
    startRefinement({ record, owner, audioUrl, contentLanguage });
  };

  const offered = isNonEnglishLanguage(contentLanguage);
  const noneFound = actionItemsNoneFound({ actionItems, summary });
  const busy = regenerating !== null;
  // Until the content is in, an empty card means "not loaded yet", not "nothing generated".
  const offerRegenerate = !contentLoading;

  const summaryCard: SummaryCardProps = {
    isSummarizing: regenerating === 'summary',
    summary: shown.showingSummary ? (translation?.summary ?? null) : summary,
    onRegenerate: () => void regenerate('summary'),
    canRegenerate: offerRegenerate && canRegenerateSummary({ isBusy: busy, summary }),
    canTranslate: offered && summary !== null,
    isTranslating: translating,
    showingTranslation: shown.showingSummary,
    onTranslate: () => void toggle('showingSummary'),
  };
  const actionItemsCard: ActionItemsCardProps = {
    isGenerating: regenerating === 'action-items',
    actionItems: shown.showingItems ? (translation?.actionItems ?? null) : actionItems,
    canRegenerate: offerRegenerate && canRegenerateActionItems({ isBusy: busy, noneFound, actionItems }),
    onRegenerate: () => void regenerate('action-items'),
    noneFound,
    canTranslate: offered && actionItems.length > 0,
    isTranslating: translating,
    showingTranslation: shown.showingItems,
    onTranslate: () => void toggle('showingItems'),
  };

  return {
    summaryCard,
    actionItemsCard,
    renameSpeakers,
    savingSpeakers,
    refine,
    /** A refinement can start: the audio is there to upload. */
    canRefine: audioUrl !== null,
    refining: run !== undefined,
    refinementStep: run?.step ?? '',
    refinementPercent: run?.percent ?? 0,
    resultDialog,
    closeResultDialog: () => setResultDialog(null),
  };
}
