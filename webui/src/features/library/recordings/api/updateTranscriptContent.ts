import { apiClient } from '../../../../shared/session/api/apiClient';
import { toSegmentTuple, type TranscriptEntry } from '../../records/records';

export interface TranscriptContentUpdate {
  recordingId: string;
  transcriptLocation: string;
  summary?: string | null;
  actionItems?: string[] | null;
  newSegments?: TranscriptEntry[] | null;
  isRefined?: boolean | null;
  summaryEn?: string | null;
  actionItemsEn?: string[] | null;
  originalLanguage?: string | null;
}

// An absent argument leaves the stored field alone; a null one clears it.
export async function updateTranscriptContent(update: TranscriptContentUpdate): Promise<void> {
  const body: Record<string, unknown> = {
    transcript_location: update.transcriptLocation,
    recording_id: update.recordingId,
  };
  if (update.summary !== undefined) body.summary = update.summary;
  if (update.actionItems !== undefined) body.action_items = update.actionItems;
  if (update.newSegments !== undefined) body.new_segments = update.newSegments === null ? null : update.newSegments.map(toSegmentTuple);
  if (update.isRefined !== undefined) body.is_refined = update.isRefined;
  if (update.summaryEn !== undefined) body.summary_en = update.summaryEn;
  if (update.actionItemsEn !== undefined) body.action_items_en = update.actionItemsEn;
  if (update.originalLanguage !== undefined) body.original_language = update.originalLanguage;
  await apiClient.post('/database/update/transcript-content', body);
}
