import { useEffect, useRef, useState } from 'react';
import { queryClient } from '../../../../shared/session/queryClient';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { translateToEnglish, type TranslationResult } from '../../../ai/api/translateToEnglish';
import type { RecordingRecord } from '../../records/records';
import { trackContentWork } from '../../actions/stores/contentWork';
import { contentStoreTarget } from '../../actions/utils/contentUpdates';
import { updateTranscriptContent } from '../../recordings/api/updateTranscriptContent';
import { recordingContentKey, recordingFolderOwner } from '../../recordings/content/recordingContent';
import { loggableError } from '../../recordings/utils/loggableError';
import { updateLocalTranscript } from '../../../saving/storage/localRecordingStorage';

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

type TranslationToggle = 'showingSummary' | 'showingItems';

const untranslated = (signature: string): TranslatedState => ({ signature, translation: null, showingSummary: false, showingItems: false });

const present = <T>(value: T | null): T | undefined => (value === null ? undefined : value);

/** The English translation is kept beside the original, where the transcript is stored. */
async function storeTranslation(record: RecordingRecord, answer: TranslationResult, originalLanguage: string | null) {
  if (!record.transcript_location) return;
  const fields = {
    summary_en: answer.summary_en ?? null,
    action_items_en: answer.action_items_en ?? null,
    original_language: originalLanguage,
  };
  try {
    const target = await contentStoreTarget(record, recordingFolderOwner(record));
    if (target.localPath) {
      await updateLocalTranscript(target.localPath, fields);
    } else {
      await updateTranscriptContent({
        recordingId: String(record.id),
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
}

/**
 * The summary and action items in English, each card switching between them and the original. A
 * translation that outlives the screen still stores its result; only the screen's display is
 * dropped.
 */
export function useTranslation(
  record: RecordingRecord,
  summary: string | null,
  actionItems: readonly string[],
  contentLanguage: string | null,
  setError: (text: string | null) => void,
) {
  const id = String(record.id);
  const [translatedState, setTranslatedState] = useState<TranslatedState>(() => untranslated(''));
  const [translating, setTranslating] = useState(false);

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
        void trackContentWork(id, () => storeTranslation(record, answer, answer.original_language ?? contentLanguage));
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

  const toggle = async (key: TranslationToggle) => {
    const askedFor = contentSignature;
    if (shown[key]) {
      updateShown({ [key]: false });
      return;
    }
    if (await ensureTranslation()) updateShown({ [key]: true }, askedFor);
  };

  return {
    translation,
    showingSummary: shown.showingSummary,
    showingItems: shown.showingItems,
    translating,
    toggle,
  };
}
