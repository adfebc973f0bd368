// Changes to a recording's stored summary, action items and speaker names. The service keeps
// one copy; a recording kept on this computer is read from its own transcript file, so that file
// changes too, or the screens would show nothing new. A recording still waiting to sync is not
// known to the service yet: only its file changes, and the sync carries it over.
import { generateActionItems } from '../../../ai/api/generateActionItems';
import { generateSummary } from '../../../ai/api/generateSummary';
import { transcriptToText, type RecordingRecord, type TranscriptEntry } from '../../records/records';
import { renameSpeakers } from '../../recordings/api/renameSpeakers';
import { updateTranscriptContent } from '../../recordings/api/updateTranscriptContent';
import type { FolderOwner } from '../../recordings/content/recordingContent';
import { confinedRecordingPath } from '../../recordings/utils/confinedPath';
import { updateLocalTranscript } from '../../../saving/storage/localRecordingStorage';

export const NO_STORED_TRANSCRIPT_TEXT = 'This recording has no stored transcript to update.';

export interface StoreTarget {
  transcriptLocation: string;
  /** The confined local transcript file, for a recording kept on this computer. */
  localPath: string | null;
  onService: boolean;
}

/**
 * Where a recording's content is stored: its service location and, for a recording kept on this
 * computer, its confined transcript file. Rejects with `NO_STORED_TRANSCRIPT_TEXT` when there is
 * nothing to write to, before anything is sent.
 */
export async function contentStoreTarget(record: RecordingRecord, owner: FolderOwner): Promise<StoreTarget> {
  const transcriptLocation = record.transcript_location;
  if (!transcriptLocation) throw new Error(NO_STORED_TRANSCRIPT_TEXT);
  if (record.file_location !== 'local') return { transcriptLocation, localPath: null, onService: true };
  const localPath =
    owner === null || owner === undefined ? null : await confinedRecordingPath(transcriptLocation, owner, String(record.id));
  // A path outside the recording's own folder is never written: there is no file to update.
  if (!localPath) throw new Error(NO_STORED_TRANSCRIPT_TEXT);
  return { transcriptLocation, localPath, onService: record.pending_sync !== true };
}

export interface RegeneratedContent {
  summary?: string;
  actionItems?: string[];
}

/** Stores a regenerated summary and action items; a field left out stays as it is. */
export async function storeRegeneratedContent(record: RecordingRecord, owner: FolderOwner, content: RegeneratedContent): Promise<void> {
  const target = await contentStoreTarget(record, owner);
  // The file first: it is what the screen reads, so a refusal by the service loses no generated text.
  if (target.localPath) {
    await updateLocalTranscript(target.localPath, {
      ...(content.summary !== undefined && { summary: content.summary }),
      ...(content.actionItems !== undefined && { action_items: content.actionItems }),
    });
  }
  if (target.onService) {
    await updateTranscriptContent({
      recordingId: String(record.id),
      transcriptLocation: target.transcriptLocation,
      ...(content.summary !== undefined && { summary: content.summary }),
      ...(content.actionItems !== undefined && { actionItems: content.actionItems }),
    });
  }
}

/** The segments with each speaker label the mapping names replaced, in the form each came in. */
export type RegenerationKind = 'summary' | 'action-items';

export const regenerationFailureText = (kind: RegenerationKind) =>
  `Could not regenerate the ${kind === 'summary' ? 'summary' : 'action items'}.`;

/** Asks the service anew for the summary or the action items of a transcript and stores the answer. */
export async function regenerateAndStore(
  record: RecordingRecord,
  owner: FolderOwner,
  kind: RegenerationKind,
  segments: readonly TranscriptEntry[],
  language: string | undefined,
): Promise<void> {
  const text = transcriptToText(segments);
  const answer: { summary?: string | null; action_items?: string[] | null } =
    kind === 'summary' ? await generateSummary(text, language) : await generateActionItems(text, language);
  await storeRegeneratedContent(record, owner, {
    summary: kind === 'summary' && typeof answer.summary === 'string' && answer.summary !== '' ? answer.summary : undefined,
    actionItems: Array.isArray(answer.action_items) ? answer.action_items : undefined,
  });
}

export function renamedSegments(segments: unknown, mapping: Readonly<Record<string, string>>): unknown[] {
  if (!Array.isArray(segments)) return [];
  const rename = (speaker: unknown) =>
    typeof speaker === 'string' && Object.hasOwn(mapping, speaker) ? mapping[speaker] : speaker;
  return segments.map((segment: unknown) => {
    if (Array.isArray(segment)) return segment.map((part, index) => (index === 2 ? rename(part) : part));
    if (segment !== null && typeof segment === 'object' && 'speaker' in segment) {
      return { ...segment, speaker: rename((segment as { speaker: unknown }).speaker) };
    }
    return segment;
  });
}

/** Renames speakers, old label to new; an empty mapping changes nothing and sends nothing. */
export async function storeSpeakerNames(record: RecordingRecord, owner: FolderOwner, mapping: Record<string, string>): Promise<void> {
  if (Object.keys(mapping).length === 0) return;
  const target = await contentStoreTarget(record, owner);
  if (target.onService) {
    await renameSpeakers({ recordingId: String(record.id), transcriptLocation: target.transcriptLocation, speakerMappings: mapping });
  }
  if (target.localPath) {
    await updateLocalTranscript(target.localPath, (current) => ({ segments: renamedSegments(current.segments, mapping) }));
  }
}
