// The two ways a recording's audio leaves through the share dialog: uploaded with its transcript
// for a link, or saved to a file the user picks.
import { save } from '../../../../shared/native/dialog';
import type { RecordingRecord, TranscriptEntry } from '../../../library/records/records';
import { AudioDownloadError, fetchAudioBlob } from '../../../library/recordings/api/downloadAudio';
import { confinedLocalPath, loadRecordingContent } from '../../../library/recordings/content/recordingContent';
import type { FileOnDisk } from '../../../../shared/native/multipart';
import { copyFileAtomically, localAudioOnDisk, localFileExists, readLocalTranscript, writeFileAtomically } from '../../../saving/storage/localRecordingStorage';
import { savedFileStem } from '../../../saving/storage/savedFiles';

export const AUDIO_NOT_ON_DEVICE = "This recording's audio file isn't available on this device.";


export interface LocalShareFiles {
  /** Sent from disk by the shell: the page never holds it. */
  audio: FileOnDisk;
  segments?: TranscriptEntry[];
  summary?: string | null;
  actionItems?: string[] | null;
}

/**
 * The audio (by its path) and transcript of a local recording, both only from its own folder;
 * fails when there is no audio to send.
 */
export async function readLocalShareFiles(recording: RecordingRecord): Promise<LocalShareFiles> {
  const [audio, transcript] = await Promise.all([
    confinedLocalPath(recording.file_url, recording).then((path) => localAudioOnDisk(path)),
    confinedLocalPath(recording.transcript_location, recording).then((path) => readLocalTranscript(path)),
  ]);
  if (!audio) throw new Error(AUDIO_NOT_ON_DEVICE);
  const fields = transcript !== null && typeof transcript === 'object' ? (transcript as Record<string, unknown>) : {};
  return {
    audio,
    segments: fields.segments as TranscriptEntry[] | undefined,
    summary: fields.summary as string | null | undefined,
    actionItems: fields.action_items as string[] | null | undefined,
  };
}

const askWhere = (recording: RecordingRecord) =>
  save({ defaultPath: `${savedFileStem(recording.file_name)}.wav`, filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] });

/**
 * Saves a copy of the audio where the user chooses; resolves without writing when the dialog is
 * cancelled. A local file is copied natively; a service one is downloaded before the dialog opens.
 */
export async function saveRecordingAudio(recording: RecordingRecord): Promise<void> {
  if (recording.file_location === 'local') {
    const path = await confinedLocalPath(recording.file_url, recording);
    if (!path || !(await localFileExists(path))) throw new Error(AUDIO_NOT_ON_DEVICE);
    const target = await askWhere(recording);
    if (target) await copyFileAtomically(path, target);
    return;
  }
  const url = (await loadRecordingContent(recording, null)).audio_url;
  if (!url) throw new Error('Audio is not available for this recording.');
  const audio = await fetchAudioBlob(url, recording.file_name ?? '').catch((error: unknown) => {
    throw error instanceof AudioDownloadError ? new Error('Failed to download the audio file.') : error;
  });
  const target = await askWhere(recording);
  if (target) await writeFileAtomically(target, new Uint8Array(await audio.arrayBuffer()));
}
