import { fetchGoogleDriveStatus } from '../../../drives/api/fetchGoogleDriveStatus';
import { fetchOneDriveStatus } from '../../../drives/api/fetchOneDriveStatus';
import { fetchRecordingPolicy } from '../../../drives/api/fetchRecordingPolicy';
import { normalizeTranscript, recordingTags, type RecordingRecord } from '../../records/records';
import { uploadRecordingToCloud } from '../../recordings/api/uploadRecordingToCloud';
import { recordingFolderOwner } from '../../recordings/content/recordingContent';
import { confinedRecordingPath } from '../../recordings/utils/confinedPath';
import { loggableError } from '../../recordings/utils/loggableError';
import type { CloudProvider } from '../../../saving/saving/saveDestination';
import { policyRequiresCloud } from '../../../saving/saving/resolveSaveDestination';
import { deleteLocalFiles, localAudioOnDisk, localFileExists, readLocalTranscript, removeEmptyRecordingFolder } from '../../../saving/storage/localRecordingStorage';
import { moveTargets, type MoveTarget } from './moveTargets';
import { contentWorkRunning } from '../../actions/stores/contentWork';

export interface MoveResult {
  type: 'success' | 'error';
  title: string;
  message: string;
}

export const NO_AUDIO_TEXT = "This recording's audio file could not be found on this device.";
export const UNREADABLE_TRANSCRIPT_TEXT = "This recording's transcript file could not be read, so it was not moved.";
const NO_ORG_STORAGE_TEXT =
  'Your organization has not configured storage yet. Please ask your administrator to connect it from the enterprise dashboard.';
const NO_STORAGE_TEXT = 'Connect a cloud storage provider in Settings to move recordings.';

const DESTINATION_NAMES: Record<CloudProvider, string> = {
  onedrive: 'OneDrive',
  s3: "your organization's storage",
  google: 'Google Drive',
};

const connected = (status: Promise<{ connected?: boolean }>) => status.then((answer) => answer?.connected === true, () => false);

/** The connected places a recording can move to, or the text that says why there are none. */
export async function connectedMoveTargets(): Promise<{ targets: MoveTarget[]; noStorageMessage: string | null }> {
  const [oneDrive, google, policy] = await Promise.all([
    connected(fetchOneDriveStatus()),
    connected(fetchGoogleDriveStatus()),
    fetchRecordingPolicy().catch(() => null),
  ]);
  const targets = moveTargets(oneDrive, google, policy).filter((target) => target.connected);
  if (targets.length > 0) return { targets, noStorageMessage: null };
  return { targets, noStorageMessage: policyRequiresCloud(policy) ? NO_ORG_STORAGE_TEXT : NO_STORAGE_TEXT };
}

const UNREADABLE = Symbol('unreadable');

async function readTranscriptToMove(path: string | null): Promise<Record<string, unknown> | null | typeof UNREADABLE> {
  if (!(await localFileExists(path))) return null;
  const value = await readLocalTranscript(path);
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : UNREADABLE;
}

/**
 * Uploads the local audio and transcript as the same recording, then removes the local copy.
 * Only paths inside the recording's own folder are read or removed; one outside counts as
 * missing. A transcript that is there but cannot be read stops the move, so its text is not
 * left behind a recording that now lives elsewhere.
 */
export const MOVE_WHILE_UPDATING_TEXT = 'This recording is still being updated. Move it once the update has finished.';

export async function moveRecordingToCloud(recording: RecordingRecord, target: MoveTarget): Promise<MoveResult> {
  const id = String(recording.id);
  // A late write of that work would bring back files into the folder the move empties.
  if (contentWorkRunning(id)) return { type: 'error', title: 'Move Failed', message: MOVE_WHILE_UPDATING_TEXT };
  const owner = recordingFolderOwner(recording);
  const inFolder = async (path: string | undefined) => (owner === null ? null : confinedRecordingPath(path, owner, id));
  const [audioPath, transcriptPath] = await Promise.all([inFolder(recording.file_url), inFolder(recording.transcript_location)]);
  try {
    const [audio, transcript] = await Promise.all([localAudioOnDisk(audioPath), readTranscriptToMove(transcriptPath)]);
    if (!audio) throw new Error(NO_AUDIO_TEXT);
    if (transcript === UNREADABLE) throw new Error(UNREADABLE_TRANSCRIPT_TEXT);
    await uploadRecordingToCloud({
      recordingId: id,
      bytes: audio,
      fileName: recording.file_name ?? '',
      title: recording.file_name ?? '',
      tags: recordingTags(recording.file_tags),
      durationSeconds: recording.duration ?? 0,
      segments: normalizeTranscript(transcript?.segments),
      summary: typeof transcript?.summary === 'string' ? transcript.summary : null,
      actionItems: Array.isArray(transcript?.action_items) ? (transcript.action_items as string[]) : null,
      language: recording.language,
      recordingType: recording.recording_type ?? 'live',
      cloudProvider: target.id,
    });
  } catch (error) {
    console.error('[move-to-cloud] failed:', loggableError(error));
    return {
      type: 'error',
      title: 'Move Failed',
      message: error instanceof Error && error.message ? error.message : 'Failed to move recording to cloud',
    };
  }
  await deleteLocalFiles({ audioPath, transcriptPath });
  // The recording lives in the cloud now: its emptied folder goes too.
  if (owner !== null) await removeEmptyRecordingFolder(owner, id);
  return {
    type: 'success',
    title: 'Moved to Cloud',
    message: `"${recording.file_name ?? ''}" has been moved to ${DESTINATION_NAMES[target.id]}. The local copy has been removed.`,
  };
}
