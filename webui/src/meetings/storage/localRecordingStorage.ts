// Recordings kept on this computer: Downloads/Zorpavello/<user id>/<recording id>/.
import { exists, mkdir, readFile, readTextFile, remove, rename, writeFile } from '../../native/fs';
import { basename, dirname, downloadDir, join } from '../../native/path';
import type { TranscriptData } from '../records/records';
import { readFileBlob } from './fileReader';

export const RECORDINGS_DIR_NAME = 'Zorpavello';
export const RECORDING_AUDIO_FILE_NAME = 'recording.wav';
export const TRANSCRIPT_FILE_NAME = 'transcript.json';
export const ATTACHMENTS_DIR_NAME = 'attachments';

export const AUDIO_MIME_TYPES: Readonly<Record<string, string>> = Object.freeze({
  wav: 'audio/wav',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
});

const LOG = '[localRecordingStorage]';

export async function recordingFolder(userId: string | number, recordingId: string): Promise<string> {
  return join(await downloadDir(), RECORDINGS_DIR_NAME, String(userId), recordingId);
}

// A quit or crash mid-write must never leave a half file where a whole one was: the bytes go to
// a temporary name in the same folder and replace the file in one rename. The temporary name is
// fixed per file, so the next start can find one a crash left behind; writes of one file run one
// at a time, so two of them never share it.
export const temporaryName = (fileName: string) => `.${fileName}.part`;
const writesByTarget = new Map<string, Promise<unknown>>();

export async function writeAtomically(folder: string, fileName: string, bytes: Uint8Array): Promise<string> {
  const target = await join(folder, fileName);
  const temporary = await join(folder, temporaryName(fileName));
  const write = async () => {
    try {
      await writeFile(temporary, bytes);
      await rename(temporary, target);
    } catch (error) {
      await remove(temporary).catch(() => undefined);
      throw error;
    }
  };
  const next = (writesByTarget.get(target) ?? Promise.resolve()).then(write);
  const settled = next.catch(() => undefined);
  writesByTarget.set(target, settled);
  void settled.then(() => {
    if (writesByTarget.get(target) === settled) writesByTarget.delete(target);
  });
  await next;
  return target;
}

/** Removes what interrupted writes left in a recording's folder (the named files' temporary copies). */
export async function removeStrayTemporaryFiles(folder: string, fileNames: readonly string[]): Promise<void> {
  for (const fileName of fileNames) {
    const temporary = await join(folder, temporaryName(fileName));
    try {
      if (await exists(temporary)) await remove(temporary);
    } catch (error) {
      console.warn(`${LOG} could not remove a temporary file:`, temporary, error);
    }
  }
}

const jsonBytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

export interface LocalRecordingInput {
  userId: string | number;
  recordingId: string;
  audioBytes: Uint8Array;
  audioFileName: string;
  content: TranscriptData;
}

export async function writeLocalRecording(
  input: LocalRecordingInput,
): Promise<{ audioPath: string; transcriptPath: string }> {
  const folder = await recordingFolder(input.userId, input.recordingId);
  await mkdir(folder, { recursive: true });
  const audioPath = await writeAtomically(folder, input.audioFileName, input.audioBytes);
  const transcriptPath = await writeAtomically(folder, TRANSCRIPT_FILE_NAME, jsonBytes(input.content));
  return { audioPath, transcriptPath };
}

export async function writeLocalAttachment(input: {
  userId: string | number;
  recordingId: string;
  attachmentId: string;
  fileName: string;
  bytes: Uint8Array;
}): Promise<string> {
  const folder = await join(await recordingFolder(input.userId, input.recordingId), ATTACHMENTS_DIR_NAME);
  await mkdir(folder, { recursive: true });
  return writeAtomically(folder, `${input.attachmentId}_${input.fileName}`, input.bytes);
}

export async function localFileExists(path?: string | null): Promise<boolean> {
  if (!path) return false;
  try {
    return await exists(path);
  } catch (error) {
    console.error(`${LOG} existence check failed:`, error);
    return false;
  }
}

export async function readLocalAudio(path?: string | null): Promise<Uint8Array | null> {
  if (!path) return null;
  try {
    if (!(await exists(path))) return null;
    return await readFile(path);
  } catch (error) {
    console.error(`${LOG} failed to read local audio:`, error);
    return null;
  }
}

export function audioMimeType(path?: string | null): string {
  const dot = path ? path.lastIndexOf('.') : -1;
  if (!path || dot < 0) return AUDIO_MIME_TYPES.wav;
  return AUDIO_MIME_TYPES[path.slice(dot + 1).toLowerCase()] ?? AUDIO_MIME_TYPES.wav;
}

export async function localAudioUrl(path?: string | null): Promise<string | null> {
  if (!path) return null;
  try {
    if (!(await exists(path))) return null;
    return URL.createObjectURL(await readFileBlob(path, audioMimeType(path)));
  } catch (error) {
    console.error(`${LOG} failed to read local audio:`, error);
    return null;
  }
}

export async function readLocalTranscript(path?: string | null): Promise<unknown> {
  if (!path) return null;
  try {
    if (!(await exists(path))) return null;
    return JSON.parse(await readTextFile(path));
  } catch (error) {
    console.error(`${LOG} failed to read local transcript:`, error);
    return null;
  }
}

/** Overlays the fields on the file's record: present keys keep their place, new keys follow. */
export async function updateLocalTranscript(path: string, fields: Record<string, unknown>): Promise<void> {
  const current = await readLocalTranscript(path);
  const base =
    current !== null && typeof current === 'object' && !Array.isArray(current)
      ? (current as Record<string, unknown>)
      : { segments: [] };
  await writeAtomically(await dirname(path), await basename(path), jsonBytes({ ...base, ...fields }));
}

export async function deleteLocalFiles(paths: { audioPath?: string | null; transcriptPath?: string | null }): Promise<void> {
  for (const path of [paths.audioPath, paths.transcriptPath]) {
    if (!path) continue;
    try {
      if (await exists(path)) await remove(path);
    } catch (error) {
      console.error(`${LOG} failed to delete local file after cloud move:`, path, error);
    }
  }
}
