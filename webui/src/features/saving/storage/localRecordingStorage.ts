// Recordings kept on this computer: Downloads/Zorpavello/<user id>/<recording id>/.
import { appendFile, copyFile, exists, mediaUrl, mkdir, readFile, readTextFile, remove, rename, writeFile } from '../../../shared/native/fs';
import { basename, dirname, downloadDir, join } from '../../../shared/native/path';
import type { TranscriptData } from '../../library/records/records';
import { wavHeader } from '../../take/capture/pcm';
import { FileOnDisk } from '../../../shared/native/multipart';
import { isFolderName } from '../../../shared/kit/folderName';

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

/** The recording's folder; refuses an id that is not one folder name, before anything is written. */
export async function recordingFolder(userId: string | number, recordingId: string): Promise<string> {
  for (const id of [String(userId), recordingId]) {
    if (!isFolderName(id)) throw new Error(`The id ${JSON.stringify(id)} cannot name a folder on this computer.`);
  }
  return join(await downloadDir(), RECORDINGS_DIR_NAME, String(userId), recordingId);
}

// A quit or crash mid-write must never leave a half file where a whole one was: the bytes go to
// a temporary name in the same folder and replace the file in one rename. A failed write leaves
// the file that was there untouched. The temporary name is fixed per file, so the next start can
// find one a crash left behind; it is of fixed length, so a file name near the system's 255-byte
// limit still leaves room, and not a dot name, which the shell's folder scope refuses.
// Replacements of one file run one at a time, so two never share it.
export const temporaryName = (fileName: string) => `${nameDigest(fileName)}.part`;

// Two 32-bit FNV-1a hashes of the name's UTF-16 units: 16 hex digits, the same on every run.
function nameDigest(fileName: string): string {
  let a = 0x811c9dc5;
  let b = 0x01000193 ^ 0x5bd1e995;
  for (let i = 0; i < fileName.length; i++) {
    const unit = fileName.charCodeAt(i);
    a = Math.imul(a ^ unit, 0x01000193) >>> 0;
    b = Math.imul(b ^ unit, 0x01000193 + 2) >>> 0;
  }
  return a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
}

/** Asks the shell to answer once what a call wrote is on the disk. */
export const DURABLE = { sync: true } as const;

// The last step queued on each file: its replacements, and the sweep of its temporary.
const replacing = new Map<string, Promise<unknown>>();

/** Tests only: the page is gone (a kill), and the writes it had under way with it. */
export function forgetWritesUnderWayForTests(): void {
  replacing.clear();
}

function inTurn<T>(target: string, step: () => Promise<T>): Promise<T> {
  const next = (replacing.get(target) ?? Promise.resolve()).then(step);
  const settled = next.catch(() => undefined);
  replacing.set(target, settled);
  void settled.then(() => {
    if (replacing.get(target) === settled) replacing.delete(target);
  });
  return next;
}

// `fill` leaves the temporary's bytes on the disk (each writer asks the shell to sync); the
// rename then syncs the folder. So once this answers, a power cut keeps the new file whole, and
// until the rename reaches the disk it keeps the old one: never a renamed name over bytes that
// were still only in the system's cache.
async function replaceAtomically(folder: string, fileName: string, fill: (temporary: string) => Promise<void>): Promise<string> {
  const [target, temporary] = await Promise.all([join(folder, fileName), join(folder, temporaryName(fileName))]);
  await inTurn(target, async () => {
    try {
      await fill(temporary);
      await rename(temporary, target, DURABLE);
    } catch (error) {
      await remove(temporary).catch(() => undefined);
      throw error;
    }
  });
  return target;
}

export const writeAtomically = (folder: string, fileName: string, bytes: Uint8Array) =>
  replaceAtomically(folder, fileName, (temporary) => writeFile(temporary, bytes, DURABLE));

/** Writes a file the user chose (a save dialog's path) through a temporary name and a rename. */
export async function writeFileAtomically(path: string, bytes: Uint8Array): Promise<void> {
  await writeAtomically(await dirname(path), await basename(path), bytes);
}

/** Copies a file natively to a path the user chose, through a temporary name and a rename. */
export async function copyFileAtomically(from: string, to: string): Promise<void> {
  await replaceAtomically(await dirname(to), await basename(to), (temporary) => copyFile(from, temporary, DURABLE));
}

/** A folder made with its parents, its entry on the disk before anything is written into it. */
export const makeFolderDurably = (folder: string) => mkdir(folder, { recursive: true, ...DURABLE });

/**
 * Removes what interrupted writes left in a recording's folder: the named files' temporary
 * copies. None is ever the only good copy (a rename comes only after its bytes are on the disk,
 * and whatever a temporary was made from stays until its file is in place), so each goes, but
 * never while a write of this page is filling it.
 */
export async function removeStrayTemporaryFiles(folder: string, fileNames: readonly string[]): Promise<void> {
  for (const fileName of fileNames) {
    const [target, temporary] = await Promise.all([join(folder, fileName), join(folder, temporaryName(fileName))]);
    await inTurn(target, async () => {
      if (await exists(temporary)) await remove(temporary);
    }).catch((error: unknown) => console.warn(`${LOG} could not remove a temporary file:`, temporary, error));
  }
}

/**
 * A WAV file made in the shell from a file of raw 16 kHz PCM: the header, then the audio appended
 * natively. `whileCopying` is called once the shell has been asked to copy the audio (the long part).
 */
export const writeWavFromPcm = (folder: string, fileName: string, pcmPath: string, pcmBytes: number, whileCopying?: () => void) =>
  replaceAtomically(folder, fileName, async (temporary) => {
    await writeFile(temporary, wavHeader(pcmBytes / 2));
    // The append's sync takes the header with it: both are the one file's data.
    const copied = appendFile(pcmPath, temporary, DURABLE);
    whileCopying?.();
    await copied;
  });

const jsonBytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

/**
 * The audio as bytes in the page, as a file the shell copies without the page reading it, as a
 * file of raw 16 kHz PCM that the shell appends behind a WAV header (a recovered take), or as the
 * take's own WAV in the recording's folder, made by the shell at Stop, which moves into place.
 */
export type LocalRecordingAudio =
  | { audioBytes: Uint8Array }
  | { audioSourcePath: string }
  | { pcmSourcePath: string; pcmBytes: number }
  | { takeWavPath: string };

export type LocalRecordingInput = LocalRecordingAudio & {
  userId: string | number;
  recordingId: string;
  audioFileName: string;
  content: TranscriptData;
};

/**
 * The name a file is kept under here: an imported ".meeting.wav" could never be saved, since the
 * shell's folder scope refuses dot names, so its leading dots go (the title keeps the name).
 */
export const storedFileName = (fileName: string) => fileName.replace(/^\.+/, '') || RECORDING_AUDIO_FILE_NAME;

export async function writeLocalRecording(
  input: LocalRecordingInput,
): Promise<{ audioPath: string; transcriptPath: string }> {
  // A take's own WAV lies in its recording's folder already, which its journal named and made.
  const takeWav = 'takeWavPath' in input ? input.takeWavPath : null;
  const folder = takeWav ? takeWav.slice(0, takeWav.lastIndexOf('/')) : await recordingFolder(input.userId, input.recordingId);
  if (!takeWav) await makeFolderDurably(folder);
  const audioName = storedFileName(input.audioFileName);
  const audio = (async () =>
    'takeWavPath' in input
      ? moveIntoPlace(input.takeWavPath, await join(folder, audioName))
      : 'audioSourcePath' in input
        ? replaceAtomically(folder, audioName, (temporary) => copyFile(input.audioSourcePath, temporary, DURABLE))
        : 'pcmSourcePath' in input
          ? writeWavFromPcm(folder, audioName, input.pcmSourcePath, input.pcmBytes)
          : writeAtomically(folder, audioName, input.audioBytes))();
  // Two files apart, written side by side; a failure of either is known only once both are done.
  const transcript = writeAtomically(folder, TRANSCRIPT_FILE_NAME, jsonBytes(input.content));
  await Promise.allSettled([audio, transcript]);
  return { audioPath: await audio, transcriptPath: await transcript };
}

// A rename in the folder: the take's WAV was itself written through a temporary name, its bytes
// synced. A save tried again after it moved the file finds it in place.
async function moveIntoPlace(from: string, to: string): Promise<string> {
  try {
    await rename(from, to, DURABLE);
  } catch (error) {
    if ((await exists(from)) || !(await exists(to))) throw error;
  }
  return to;
}

export async function writeLocalAttachment(input: {
  userId: string | number;
  recordingId: string;
  attachmentId: string;
  fileName: string;
  bytes: Uint8Array;
}): Promise<string> {
  const folder = await join(await recordingFolder(input.userId, input.recordingId), ATTACHMENTS_DIR_NAME);
  await makeFolderDurably(folder);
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

/** The audio file as a request part the shell reads from disk, or null when it is missing. */
export async function localAudioOnDisk(path?: string | null): Promise<FileOnDisk | null> {
  return path && (await localFileExists(path)) ? new FileOnDisk(path) : null;
}

export function audioMimeType(path?: string | null): string {
  const dot = path ? path.lastIndexOf('.') : -1;
  if (!path || dot < 0) return AUDIO_MIME_TYPES.wav;
  return AUDIO_MIME_TYPES[path.slice(dot + 1).toLowerCase()] ?? AUDIO_MIME_TYPES.wav;
}

/** An address the player plays the audio file from disk at, or null when it is missing or unreadable. */
export async function localAudioUrl(path?: string | null): Promise<string | null> {
  if (!path) return null;
  try {
    if (!(await exists(path))) return null;
    return await mediaUrl(path);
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

export type TranscriptFields = Record<string, unknown>;

export const UNREADABLE_TRANSCRIPT_MESSAGE = "This recording's transcript file could not be read, so it was left unchanged.";

// The file's record, or null when there is no file. One that cannot be read now (a transient
// error, a half-written copy) fails: it is never written over with what little a merge brings.
async function currentTranscript(path: string): Promise<TranscriptFields | null> {
  if (!(await exists(path))) return null;
  let current: unknown;
  try {
    current = JSON.parse(await readTextFile(path));
  } catch (error) {
    console.error(`${LOG} failed to read local transcript:`, error);
    throw new Error(UNREADABLE_TRANSCRIPT_MESSAGE, { cause: error });
  }
  if (current === null || typeof current !== 'object' || Array.isArray(current)) throw new Error(UNREADABLE_TRANSCRIPT_MESSAGE);
  return current as TranscriptFields;
}

async function mergeIntoTranscript(
  path: string,
  fields: TranscriptFields | ((current: TranscriptFields) => TranscriptFields),
  onlyExisting: boolean,
): Promise<void> {
  const current = await currentTranscript(path);
  if (onlyExisting && current === null) return;
  const base = current ?? { segments: [] };
  const overlay = typeof fields === 'function' ? fields(base) : fields;
  await writeFileAtomically(path, jsonBytes({ ...base, ...overlay }));
}

// The last merge queued for each file. A summary after a save, a regeneration, a translation and
// a refinement may all merge into one file at once; each reads what the one before it wrote.
const transcriptQueues = new Map<string, Promise<void>>();

/**
 * Overlays the fields on the file's record: present keys keep their place, new keys follow.
 * Merges into one file run one after another, in the order they were asked for; fields that
 * depend on what the file holds are given as a function of its current record. `onlyExisting`:
 * a file that is gone (its recording moved or deleted) is not made again.
 */
export function updateLocalTranscript(
  path: string,
  fields: TranscriptFields | ((current: TranscriptFields) => TranscriptFields),
  options: { onlyExisting?: boolean } = {},
): Promise<void> {
  const merge = (transcriptQueues.get(path) ?? Promise.resolve()).then(() =>
    mergeIntoTranscript(path, fields, options.onlyExisting === true),
  );
  const settled = merge.catch(() => undefined);
  transcriptQueues.set(path, settled);
  void settled.then(() => {
    if (transcriptQueues.get(path) === settled) transcriptQueues.delete(path);
  });
  return merge;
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

/**
 * Removes a recording's folder once nothing is left in it (a cloud recording's park), and the
 * folders above it up to Downloads when they are empty too; never fails.
 */
export async function removeEmptyRecordingFolder(userId: string | number, recordingId: string): Promise<void> {
  const root = await join(await downloadDir(), RECORDINGS_DIR_NAME);
  const user = await join(root, String(userId));
  const folder = await join(user, recordingId);
  // Only an empty folder goes: the shell removes no folder that still holds something.
  await remove(await join(folder, ATTACHMENTS_DIR_NAME)).catch(() => undefined);
  for (const path of [folder, user, root]) {
    if (!(await remove(path).then(() => true, () => false))) return;
  }
}
