// Audio-file import: the file goes up to the service (whole or in chunks), the service
// transcribes it as a job that is polled, and the finished import is saved like a recording.
// One import runs at a time; cancelling or signing out stops it, and a stopped run never
// writes the store again.
import { useAuthStore } from '../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../shared/session/stores/useLanguageStore';
import { InvalidPathSegmentError } from '../../shared/session/api/servicePath';
import { errorText } from '../../shared/session/utils/errorTexts';
import { UnreadableAnswerError } from '../../shared/session/utils/readAnswer';
import { open as openDialog } from '../../shared/native/dialog';
import { stat } from '../../shared/native/fs';
import { FileOnDisk } from '../../shared/native/multipart';
import { normalizeTranscript } from '../library/records/records';
import { deliverParked } from '../saving/parked/deliver';
import { enqueuePendingEntry, readPendingEntry, removePendingEntry } from '../saving/parked/parkedQueue';
import { isPassingFailure } from '../saving/parked/utils/failureKinds';
import { loggableError } from '../library/recordings/utils/loggableError';
import { chosenSaveDestination } from '../saving/saving/resolveSaveDestination';
import { cloudProviderFor, type SaveDestination } from '../saving/saving/saveDestination';
import { SIGNED_OUT_SAVE_MESSAGE } from '../saving/saving/saveJob';
import { notifyKeptOnThisComputer } from '../saving/saving/saveNotifications';
import { deleteLocalFiles, writeLocalRecording } from '../saving/storage/localRecordingStorage';
import { discardImportJob } from './api/discardImportJob';
import { fetchActiveImportJob } from './api/fetchActiveImportJob';
import { fetchImportJobStatus } from './api/fetchImportJobStatus';
import { finishChunkedImport } from './api/finishChunkedImport';
import { initChunkedImport } from './api/initChunkedImport';
import { uploadImportChunk } from './api/uploadImportChunk';
import { uploadImportFile } from './api/uploadImportFile';
import { useUploadStore, type UploadState } from './stores/useUploadStore';
import { unsupportedTypeText } from './utils/importTexts';

export const IMPORT_EXTENSIONS: readonly string[] = ['wav', 'mp3', 'm4a'];
export const MAX_IMPORT_BYTES = 1_073_741_824;
export const CHUNKED_IMPORT_THRESHOLD = 10_485_760;
export const IMPORT_CHUNK_BYTES = 5_242_880;
export const IMPORT_POLL_INTERVAL_MS = 4_000;
export const IMPORT_POLL_TIMEOUT_MS = 1_800_000;

export const EARLY_END_MESSAGE = 'The file ended sooner than expected. It may have changed while it was being read; choose it again.';
export const UNREADABLE_STATUS_MESSAGE = 'The server sent a transcription status that could not be read.';
export const UNUSABLE_JOB_MESSAGE = 'The server returned a transcription job that cannot be followed.';

/** The last component after splitting at "\" or "/". */
export function fileNameOfPath(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

/** The text after the last ".", lower-cased; the whole name, lower-cased, when it has none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

/** Why a file of this name cannot be imported, or null when its type can. */
export function unsupportedFileText(name: string): string | null {
  const extension = extensionOf(name);
  return IMPORT_EXTENSIONS.includes(extension) ? null : unsupportedTypeText(extension);
}

/** The system's open dialog for one audio file; null when cancelled. */
export async function pickAudioFile(): Promise<string | null> {
  return openDialog({ multiple: false, directory: false, filters: [{ name: 'Audio', extensions: [...IMPORT_EXTENSIONS] }] });
}

interface ImportRun {
  readonly controller: AbortController;
  /** Who started it: a job that comes back after a sign-out is discarded in their name. */
  readonly token: string | null;
  /** One id for every save attempt of this import, so a retry replaces instead of adding. */
  readonly recordingId: string;
  /** A registration went out whose answer was not seen. */
  registerSent: boolean;
}

let current: ImportRun | null = null;
let stopWatchingSignOut: (() => void) | null = null;

function beginRun(): ImportRun {
  endRun();
  const run: ImportRun = {
    controller: new AbortController(),
    token: useAuthStore.getState().token,
    recordingId: crypto.randomUUID(),
    registerSent: false,
  };
  current = run;
  stopWatchingSignOut = useAuthStore.subscribe((state) => {
    if (!state.token) endRun();
  });
  return run;
}

// Stops the running import: its chunk in flight is aborted, its polling ends, it writes nothing more.
function endRun(): void {
  current?.controller.abort();
  current = null;
  stopWatchingSignOut?.();
  stopWatchingSignOut = null;
}

const live = (run: ImportRun) => current === run && !run.controller.signal.aborted;

function write(run: ImportRun, fields: Partial<UploadState>): void {
  if (live(run)) useUploadStore.getState().set(fields);
}

function stopped(run: ImportRun): Error {
  return run.controller.signal.reason instanceof Error ? run.controller.signal.reason : new DOMException('The import was cancelled.', 'AbortError');
}

// A job made by a request that finished after its import was stopped.
function discardLate(run: ImportRun, jobId: string): void {
  discardImportJob(jobId, run.token).catch((error: unknown) => console.warn('[upload] discard failed (non-fatal):', loggableError(error)));
}

const currentLanguage = () => useLanguageStore.getState().language;

// The shell's texts for a file that no longer holds what its size said: it changed under us.
function endedEarly(error: unknown): boolean {
  return typeof error === 'string' && (error.endsWith(' is shorter than the part asked of it') || error.endsWith(' ended sooner than expected while it was being read'));
}

// The file goes up from disk, read by the shell as it sends: the page never holds it.
async function sendingFromDisk<T>(send: () => Promise<T>): Promise<T> {
  try {
    return await send();
  } catch (error) {
    throw endedEarly(error) ? new Error(EARLY_END_MESSAGE) : error;
  }
}

async function singleUpload(run: ImportRun, path: string, name: string, size: number): Promise<string | undefined> {
  if (!live(run)) throw stopped(run);
  write(run, { progress: 50 });
  const bytes = new FileOnDisk(path, 0, size);
  const jobId = await sendingFromDisk(() => uploadImportFile({ bytes, fileName: name, language: currentLanguage() }));
  write(run, { progress: 100 });
  return jobId;
}

async function chunkedUpload(run: ImportRun, path: string, name: string, extension: string, size: number): Promise<string | undefined> {
  const count = Math.ceil(size / IMPORT_CHUNK_BYTES);
  const language = currentLanguage();
  const uploadId = await initChunkedImport({ totalChunks: count, totalSizeBytes: size, fileExtension: extension, originalFilename: name, language });
  let combinedFilePath: string | undefined;
  for (let index = 0; index < count; index++) {
    if (!live(run)) throw stopped(run);
    const offset = index * IMPORT_CHUNK_BYTES;
    const chunk = new FileOnDisk(path, offset, Math.min(IMPORT_CHUNK_BYTES, size - offset));
    const last = index === count - 1;
    const answer = await sendingFromDisk(() => uploadImportChunk({ uploadId, chunkIndex: index, isLastChunk: last, chunk }, run.controller.signal));
    if (last) combinedFilePath = answer;
    write(run, { progress: Math.round(((index + 1) / count) * 100) });
  }
  if (!combinedFilePath) throw new Error('The server did not return a combined file path for the upload.');
  return finishChunkedImport({ combinedFilePath, fileName: name, language });
}

// Resolves after `ms`, or at once when the run stops.
function pause(run: ImportRun, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const signal = run.controller.signal;
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener('abort', done, { once: true });
  });
}

function pollFailureText(error: unknown): string {
  if (error instanceof UnreadableAnswerError) return UNREADABLE_STATUS_MESSAGE;
  if (error instanceof InvalidPathSegmentError) return UNUSABLE_JOB_MESSAGE;
  return errorText(error, 'Lost track of the transcription job.');
}

async function pollJob(run: ImportRun, jobId: string): Promise<void> {
  const deadline = Date.now() + IMPORT_POLL_TIMEOUT_MS;
  while (Date.now() < deadline) {
    let job;
    try {
      job = await fetchImportJobStatus(jobId);
    } catch (error) {
      if (!live(run)) return;
      // The job runs on regardless: a blip is tried again at the next tick. A refusal ends here,
      // and so do an answer that cannot be read and a job id no request can carry: asked again,
      // they fail the same way.
      if (!isPassingFailure(error)) {
        console.error('[upload] failed:', loggableError(error));
        write(run, { phase: 'error', error: pollFailureText(error) });
        return;
      }
      console.warn('[upload] status poll failed, trying again:', loggableError(error));
    }
    if (!live(run)) return;
    if (!job) {
      await pause(run, IMPORT_POLL_INTERVAL_MS);
      continue;
    }
    if (job.status === 'complete') {
      write(run, { phase: 'ready', durationSeconds: job.duration_seconds ?? 0, transcript: normalizeTranscript(job.transcript) });
      return;
    }
    if (job.status === 'failed') {
      write(run, { phase: 'error', error: job.error_detail || 'Transcription failed.' });
      return;
    }
    write(run, { phase: 'transcribing' });
    await pause(run, IMPORT_POLL_INTERVAL_MS);
    if (!live(run)) return;
  }
  write(run, { phase: 'error', error: 'Transcription is taking longer than expected. Check back shortly.' });
}

/** Checks and uploads the file and follows its job. Never fails: every failure ends in "error". */
export async function startImport(path: string): Promise<void> {
  // A job this import started and lost track of (a failed poll, the time limit) is followed
  // again rather than refused as another upload.
  const earlier = useUploadStore.getState();
  const ownJobId = earlier.filePath === path ? earlier.jobId : null;
  const run = beginRun();
  useUploadStore.getState().reset();
  const name = fileNameOfPath(path);
  const extension = extensionOf(name);
  const unsupported = unsupportedFileText(name);
  if (unsupported !== null) {
    write(run, { phase: 'error', error: unsupported });
    return;
  }
  write(run, { phase: 'reading', fileName: name, filePath: path });
  try {
    const { size } = await stat(path);
    if (!live(run)) return;
    if (size > MAX_IMPORT_BYTES) {
      write(run, { phase: 'error', error: 'That file is larger than the 1 GB limit.' });
      return;
    }
    const active = await fetchActiveImportJob();
    if (!live(run)) return;
    if (active && active.status !== 'complete') {
      if (ownJobId !== null && active.job_id === ownJobId) {
        write(run, { jobId: ownJobId, phase: 'transcribing', progress: null });
        await pollJob(run, ownJobId);
        return;
      }
      write(run, { phase: 'error', error: 'Another upload is still being transcribed. Finish or discard it first.' });
      return;
    }
    write(run, { phase: 'uploading', progress: 0 });
    const jobId = size > CHUNKED_IMPORT_THRESHOLD ? await chunkedUpload(run, path, name, extension, size) : await singleUpload(run, path, name, size);
    if (!live(run)) {
      if (jobId) discardLate(run, jobId);
      return;
    }
    if (!jobId) throw new Error('The server did not return a job for the upload.');
    write(run, { jobId, phase: 'transcribing', progress: null });
    await pollJob(run, jobId);
  } catch (error) {
    if (!live(run)) return;
    console.error('[upload] failed:', loggableError(error));
    write(run, { phase: 'error', error: errorText(error, 'The upload failed.') });
  }
}

const SAVE_FALLBACK = 'Could not save the recording.';

// An import's save is parked and delivered like a take, but never left parked: one that cannot
// reach the service now fails in the dialog, and its copy here goes.
async function unpark(id: string, paths: { audioPath: string; transcriptPath: string }): Promise<void> {
  const parked = await readPendingEntry(id);
  await removePendingEntry(id);
  if (parked?.kind === 'upload-cloud') await deleteLocalFiles(paths);
}

/** Saves the transcribed import; true when saved. A failure stays in the dialog for another try. */
export async function saveImportedRecording(title: string, tags: string[], destinationOverride?: SaveDestination | null): Promise<boolean> {
  const { filePath, fileName, jobId, durationSeconds, transcript } = useUploadStore.getState();
  if (!filePath || !fileName || !jobId) return false;
  // A store made ready without a run of this page (restored, or by a test) gets one for its saves.
  if (!current) beginRun();
  const run = current!;
  write(run, { phase: 'saving', error: null });
  try {
    const user = useAuthStore.getState().user;
    if (!user) throw new Error(SIGNED_OUT_SAVE_MESSAGE);
    const id = run.recordingId;
    const destination = chosenSaveDestination(destinationOverride ?? null);
    const kind = destination === 'local' ? 'register-local' : 'upload-cloud';
    // The shell copies the file into the folder: a long recording never passes through the page.
    const paths = await writeLocalRecording({
      userId: user.id,
      recordingId: id,
      audioSourcePath: filePath,
      audioFileName: fileName,
      content: { segments: transcript, summary: null, action_items: null },
    });
    await enqueuePendingEntry({
      id,
      userId: user.id,
      kind,
      title,
      tags,
      ...paths,
      audioFileName: fileName,
      durationSeconds,
      language: currentLanguage(),
      recordingType: 'pre-recorded',
      preRecordedJobId: jobId,
      createdAt: new Date().toISOString(),
      ...(kind === 'upload-cloud' ? { cloudProvider: cloudProviderFor(destination) } : {}),
      attachments: [],
      attempts: 0,
      lastError: null,
      checkPolicy: true,
      // A registration sent before whose answer was lost: the service is asked first.
      ...(run.registerSent ? { sending: true } : {}),
    });
    const delivery = await deliverParked(id);
    if (delivery.outcome !== 'delivered') {
      // The user's own file is still the import's record: nothing stays parked for it.
      if (delivery.outcome !== 'gone') await unpark(id, paths);
      if (kind === 'register-local' && delivery.outcome === 'waiting' && !delivery.sessionEnded) run.registerSent = true;
      if (delivery.outcome === 'kept') throw new Error(delivery.reason, { cause: delivery.error });
      if (delivery.outcome === 'waiting' && delivery.sessionEnded && delivery.error === undefined) throw new Error(SIGNED_OUT_SAVE_MESSAGE);
      throw delivery.outcome === 'gone' ? new Error(SAVE_FALLBACK) : delivery.error;
    }
    if (delivery.fellBack) void notifyKeptOnThisComputer(title, delivery.fellBack);
    if (!live(run)) return false;
    endRun();
    useUploadStore.getState().reset();
    return true;
  } catch (error) {
    if (!live(run)) return false;
    console.error('[upload] save failed:', loggableError(error));
    write(run, { phase: 'ready', error: errorText(error, SAVE_FALLBACK) });
    return false;
  }
}

/** Stops the import, discards its job when it has one, and empties the store. */
export async function discardImport(): Promise<void> {
  const { jobId } = useUploadStore.getState();
  endRun();
  // Emptied first: a new import may start while the discard is still under way.
  useUploadStore.getState().reset();
  if (!jobId) return;
  try {
    await discardImportJob(jobId);
  } catch (error) {
    console.warn('[upload] discard failed (non-fatal):', loggableError(error));
  }
}
