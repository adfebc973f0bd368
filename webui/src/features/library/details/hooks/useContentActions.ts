import type { RecordingRecord, TranscriptEntry } from '../../records/records';
import type { ActionItemsCardProps } from '../../cards/ActionItemsCard';
import {
  actionItemsNoneFound,
  canRegenerateActionItems,
  canRegenerateSummary,
  isNonEnglishLanguage,
} from '../../cards/contentFilters';
import type { SummaryCardProps } from '../../cards/SummaryCard';
import { useRefinement } from './useRefinement';
import { useRegeneration } from './useRegeneration';
import { useSpeakerRename } from './useSpeakerRename';
import { useTranslation } from './useTranslation';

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

/**
 * Regenerate, rename speakers, translate and refine, for the details screen, with the summary and
 * action items cards' props made from them.
 */
export function useContentActions(input: ContentActionsInput) {
  const { record, audioUrl, segments, summary, actionItems, contentLanguage, contentLoading = false, setError } = input;
  const { regenerating, regenerate } = useRegeneration(record, segments, contentLanguage, setError);
  const speakers = useSpeakerRename(record, setError);
  const translated = useTranslation(record, summary, actionItems, contentLanguage, setError);
  const refinement = useRefinement(record, audioUrl, contentLanguage, setError);

  const { translation } = translated;
  const offered = isNonEnglishLanguage(contentLanguage);
  const noneFound = actionItemsNoneFound({ actionItems, summary });
  const busy = regenerating !== null;
  // Until the content is in, an empty card means "not loaded yet", not "nothing generated".
  const offerRegenerate = !contentLoading;

  const summaryCard: SummaryCardProps = {
    loading: contentLoading,
    isSummarizing: regenerating === 'summary',
    summary: translated.showingSummary ? (translation?.summary ?? null) : summary,
    onRegenerate: () => void regenerate('summary'),
    canRegenerate: offerRegenerate && canRegenerateSummary({ isBusy: busy, summary }),
    canTranslate: offered && summary !== null,
    isTranslating: translated.translating,
    showingTranslation: translated.showingSummary,
    onTranslate: () => void translated.toggle('showingSummary'),
  };
  const actionItemsCard: ActionItemsCardProps = {
    loading: contentLoading,
    isGenerating: regenerating === 'action-items',
    actionItems: translated.showingItems ? (translation?.actionItems ?? null) : actionItems,
    canRegenerate: offerRegenerate && canRegenerateActionItems({ isBusy: busy, noneFound, actionItems }),
    onRegenerate: () => void regenerate('action-items'),
    noneFound,
    canTranslate: offered && actionItems.length > 0,
    isTranslating: translated.translating,
    showingTranslation: translated.showingItems,
    onTranslate: () => void translated.toggle('showingItems'),
  };

  return { summaryCard, actionItemsCard, ...speakers, ...refinement };
}
