// Changes to a recording's stored transcript content, made in one place for every screen: on the
// service, and for a recording kept on this computer in its transcript file too, which is where
// such a recording's content is read from.
import { generateActionItems } from '../../ai/api/generateActionItems';
import { generateSummary } from '../../ai/api/generateSummary';
import { transcriptToText, type RecordingRecord, type TranscriptEntry } from '../../records/records';
import { renameSpeakers } from '../../recordings/api/renameSpeakers';
import { updateTranscriptContent } from '../../recordings/api/updateTranscriptContent';
import { confinedLocalPath } from '../../recordings/content/recordingContent';
import { updateLocalTranscript, type TranscriptFields } from '../../storage/localRecordingStorage';

export type RegenerateKind = 'summary' | 'action-items';

/** Why a regeneration cannot start, or null when it can. */
export function regenerateRefusal(record: RecordingRecord | undefined, segments: readonly TranscriptEntry[]): string | null {
  if (segments.length === 0) return 'There is no transcript to work from.';
  if (!record?.transcript_location) return 'This recording has no stored transcript to update.';
  return null;
}

export const regenerateFallback = (kind: RegenerateKind) =>
  `Could not regenerate the ${kind === 'summary' ? 'summary' : 'action items'}.`;

// A parked recording is not on the service yet; its file is all there is to change.
const onService = (record: RecordingRecord) => record.pending_sync !== true;

async function updateLocalFile(record: RecordingRecord, fields: TranscriptFields): Promise<void> {
  if (record.file_location !== 'local') return;
  const path = await confinedLocalPath(record.transcript_location, record);
  if (!path) throw new Error("This recording's transcript file isn't available on this device.");
  await updateLocalTranscript(path, fields);
}

/**
 * Asks the service for a new summary (which brings action items with it) or new action items,
 * and stores them. Callers check `regenerateRefusal` first and reload afterwards.
 */
export async function regenerateContent(options: {
  record: RecordingRecord;
  kind: RegenerateKind;
  segments: readonly TranscriptEntry[];
  language?: string | null;
}): Promise<void> {
  const { record, kind } = options;
  const text = transcriptToText(options.segments);
  const language = options.language ?? undefined;
  const answer = kind === 'summary' ? await generateSummary(text, language) : await generateActionItems(text, language);
  const summary = kind === 'summary' && 'summary' in answer && typeof answer.summary === 'string' && answer.summary !== '' ? answer.summary : undefined;
  const actionItems = Array.isArray(answer.action_items) ? answer.action_items : undefined;

  if (onService(record)) {
    await updateTranscriptContent({
      recordingId: String(record.id),
      transcriptLocation: String(record.transcript_location ?? ''),
      ...(summary !== undefined && { summary }),
      ...(actionItems !== undefined && { actionItems }),
    });
  }
  const fields: Record<string, unknown> = {};
  if (summary !== undefined) fields.summary = summary;
  if (actionItems !== undefined) fields.action_items = actionItems;
  if (Object.keys(fields).length > 0) await updateLocalFile(record, fields);
}

function renamedSegments(segments: unknown, mapping: Readonly<Record<string, string>>): unknown {
  if (!Array.isArray(segments)) return segments;
  const renamed = (speaker: unknown) =>
    typeof speaker === 'string' && Object.hasOwn(mapping, speaker) ? mapping[speaker] : speaker;
  return segments.map((segment: unknown) => {
    if (Array.isArray(segment)) return segment.map((value, index) => (index === 2 ? renamed(value) : value));
    if (segment !== null && typeof segment === 'object' && 'speaker' in segment) {
      return { ...segment, speaker: renamed((segment as { speaker: unknown }).speaker) };
    }
    return segment;
  });
}

/**
 * Renames speakers on the service and in a local recording's transcript file. Answers false when
 * there was nothing to send (no stored transcript, or no name changed).
 */
export async function renameRecordingSpeakers(record: RecordingRecord, mapping: Readonly<Record<string, string>>): Promise<boolean> {
  if (!record.transcript_location || Object.keys(mapping).length === 0) return false;
  if (onService(record)) {
    await renameSpeakers({ recordingId: String(record.id), transcriptLocation: String(record.transcript_location), speakerMappings: { ...mapping } });
  }
  // Read and rewritten in the file's own turn, so a merge queued beside it keeps its fields.
  await updateLocalFile(record, (current) => ({ segments: renamedSegments(current.segments, mapping) }));
  return true;
}
