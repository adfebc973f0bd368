import { apiClient } from '../../../frame/session/api/apiClient';
import { generateSummary } from '../../ai/api/generateSummary';
import { transcriptToText, type TranscriptEntry } from '../../records/records';
import { updateLocalTranscript } from '../../storage/localRecordingStorage';
import { loggableError } from '../utils/loggableError';

export interface AutoSummaryRequest {
  recordingId: string;
  segments: readonly TranscriptEntry[];
  language?: string;
  localTranscriptPath?: string;
}

/** The summary that follows a save. Never fails: a save does not depend on it. */
export async function autoSummarize({ recordingId, segments, language, localTranscriptPath }: AutoSummaryRequest): Promise<void> {
  const text = transcriptToText(segments).trim();
  if (text === '') return;
  try {
    const answer = await generateSummary(text, language || 'english');
    const summary = typeof answer.summary === 'string' && answer.summary !== '' ? answer.summary : null;
    const actionItems = Array.isArray(answer.action_items) ? answer.action_items : null;
    if (summary === null && (actionItems === null || actionItems.length === 0)) return;
    if (localTranscriptPath) {
      await updateLocalTranscript(localTranscriptPath, { summary, action_items: actionItems });
      return;
    }
    const body: Record<string, unknown> = { transcript_location: '', recording_id: recordingId };
    if (summary !== null) body.summary = summary;
    if (actionItems !== null) body.action_items = actionItems;
    await apiClient.post('/database/update/transcript-content', body);
  } catch (error) {
    console.warn('[auto-summary] failed (non-fatal):', loggableError(error));
  }
}
