// Recordings whose save could not reach the service, kept in the settings file and brought to
// the service later. Runs in the main window only.
import { useAuthStore } from '../../frame/session/stores/useAuthStore';
import { carryWhenReplaced, settingsStore } from '../../frame/session/settingsStore';
import { sendNotification } from '../../native/notification';
import { dirname } from '../../native/path';
import type { RecordingRecord, TranscriptEntry } from '../records/records';
import { autoSummarize } from '../recordings/api/autoSummarize';
import { deleteRecording } from '../recordings/api/deleteRecording';
import { deleteRecordingAudio } from '../recordings/api/deleteRecordingAudio';
import { fetchRecording } from '../recordings/api/fetchRecording';
import { registerLocalRecording } from '../recordings/api/registerLocalRecording';
import { uploadAttachment } from '../recordings/api/uploadAttachment';
import { uploadRecordingToCloud } from '../recordings/api/uploadRecordingToCloud';
import { confinedRecordingPath } from '../recordings/utils/confinedPath';
import { loggableError } from '../recordings/utils/loggableError';
import { useRecordingStore } from '../recording/stores/useRecordingStore';
import { deleteLocalFiles, localAudioOnDisk, readLocalTranscript } from '../storage/localRecordingStorage';
import { PermanentSyncError, type PendingSyncEntry } from './pendingSyncEntry';
import { usePendingSyncStore } from './stores/usePendingSyncStore';
import { invalidateRecordingQueries } from './utils/invalidateRecordingQueries';
import { fetchPolicyInTime, policyRequiresCloud } from '../saving/resolveSaveDestination';
import { fillEntryGaps } from '../recording/fillParkedGaps';
import { isNetworkFailure, isServiceOutage, isSessionEnded, retryAfterMs } from './utils/isNetworkFailure';

export const PENDING_SYNC_KEY = 'pendingRecordingSync';
carryWhenReplaced(PENDING_SYNC_KEY);
export const SYNC_INTERVAL_MS = 60_000;

const LOG = '[pendingSync]';

const signedInUserId = (): string | null => {
  const user = useAuthStore.getState().user;
  return user ? String(user.id) : null;
};

export async function readPendingEntries(): Promise<PendingSyncEntry[]> {
  const stored = await settingsStore.get(PENDING_SYNC_KEY);
  return Array.isArray(stored) ? (stored as PendingSyncEntry[]) : [];
}

export async function writePendingEntries(entries: PendingSyncEntry[]): Promise<void> {
  await settingsStore.set(PENDING_SYNC_KEY, entries);
  await refreshPendingSyncStore(entries);
}

export async function refreshPendingSyncStore(entries?: PendingSyncEntry[]): Promise<void> {
  const all = entries ?? (await readPendingEntries());
  const userId = signedInUserId();
  usePendingSyncStore.getState().entriesChanged(userId === null ? [] : all.filter((entry) => String(entry.userId) === userId));
}

// Every change is a read of the whole list, a change and a write back; run one at a time, a
// save parked while a sync removes another entry would otherwise overwrite that removal (or be lost).
let queueTail: Promise<unknown> = Promise.resolve();
function changeQueue(change: (entries: PendingSyncEntry[]) => PendingSyncEntry[]): Promise<void> {
  const next = queueTail.then(async () => writePendingEntries(change(await readPendingEntries())));
  queueTail = next.catch(() => undefined);
  return next;
}

export function enqueuePendingEntry(entry: PendingSyncEntry): Promise<void> {
  return changeQueue((entries) => [{ ...entry, attempts: 0, lastError: null }, ...entries.filter((e) => e.id !== entry.id)]);
}

export function removePendingEntry(id: string): Promise<void> {
  return changeQueue((entries) => entries.filter((e) => e.id !== id));
}

export function updatePendingEntry(id: string, fields: Partial<PendingSyncEntry>): Promise<void> {
  return changeQueue((entries) => entries.map((e) => (e.id === id ? { ...e, ...fields } : e)));
}

export function findPendingEntry(id: string): PendingSyncEntry | undefined {
  return usePendingSyncStore.getState().entries.find((entry) => entry.id === id);
}

/**
 * Removes a parked recording and its files; nothing is sent to the service, unless a sync run
 * or its own background save was bringing it over: then that is waited for and, when the service now lists it, it is
 * deleted there too, so a deleted recording never comes back.
 */
export async function deletePendingRecording(id: string): Promise<void> {
  const entry = findPendingEntry(id);
  const run = running?.done;
  // Its own save may be sending it right now: the same holds for that job as for a run.
  const saving = held.get(id)?.ended;
  // Out of the queue first: a run that has not reached it yet skips it.
  await removePendingEntry(id);
  if (run || saving) {
    await Promise.all([run?.catch(() => undefined), saving]);
    const listed = await fetchRecording(id).then(
      () => true,
      () => false,
    );
    if (listed) {
      await deleteRecording(id);
      invalidateRecordingQueries();
    }
  }
  if (!entry) return;
  const inFolder = (path: string) => confinedRecordingPath(path, entry.userId, entry.id);
  await deleteLocalFiles({ audioPath: await inFolder(entry.audioPath), transcriptPath: await inFolder(entry.transcriptPath) });
  for (const attachment of entry.attachments ?? []) {
    await deleteLocalFiles({ audioPath: await inFolder(attachment.path) });
  }
}

// Asked only while the service still holds the audio: a second delete is refused there.
async function deleteAudioOnService(id: string): Promise<void> {
  const record = await fetchRecording(id);
  if (record.is_audio_file_deleted !== true) await deleteRecordingAudio(id);
}

/**
 * Deletes a parked recording's audio as far as the service is concerned (the caller removes the
 * file): the service does not know the recording yet, so the entry keeps the deletion for the
 * sync. A run that brought it over meanwhile is waited for, and the service then asked directly.
 */
export async function deletePendingAudio(id: string): Promise<void> {
  if (findPendingEntry(id)) await updatePendingEntry(id, { audioDeleted: true });
  const run = running?.done;
  if (run) await run.catch(() => undefined);
  if (findPendingEntry(id)) return;
  const listed = await fetchRecording(id).then(
    () => true,
    () => false,
  );
  if (listed) await deleteAudioOnService(id);
}

export function pendingEntryAsRecording(entry: PendingSyncEntry): RecordingRecord {
  return {
    id: entry.id,
    file_name: entry.title,
    file_tags: entry.tags,
    created_at: entry.createdAt,
    duration: entry.durationSeconds,
    file_location: 'local',
    file_url: entry.audioPath,
    transcript_location: entry.transcriptPath,
    recording_type: entry.recordingType,
    pending_sync: true,
    ...(entry.audioDeleted ? { is_audio_file_deleted: true } : {}),
  };
}

// Entries whose save job is still under way in this window; the save finishes them itself.
// Each is released when its job ends, however it ends (a request that rejects included).
const held = new Map<string, { ended: Promise<void>; end: () => void }>();
export function holdPendingEntry(id: string): void {
  let end!: () => void;
  const ended = new Promise<void>((resolve) => (end = resolve));
  held.set(id, { ended, end });
}
export function releasePendingEntry(id: string): void {
  held.get(id)?.end();
  held.delete(id);
}

// Entries the service answered "not now" for (5xx, 408, 429), or refused for an organisation that
// keeps recordings in its own storage: each waits longer before its next full upload.
export const BACKOFF_FIRST_MS = 60_000;
export const BACKOFF_MAX_MS = 60 * 60_000;
const backoff = new Map<string, { failures: number; notBefore: number }>();

function backOff(id: string, error: unknown): void {
  const failures = (backoff.get(id)?.failures ?? 0) + 1;
  const doubled = BACKOFF_FIRST_MS * 2 ** Math.min(failures - 1, 16);
  const asked = retryAfterMs(error);
  const delay = Math.min(BACKOFF_MAX_MS, asked ?? doubled);
  backoff.set(id, { failures, notBefore: Date.now() + delay });
}

const waiting = (id: string) => (backoff.get(id)?.notBefore ?? 0) > Date.now();

/** The service refused a cloud upload that the organisation's policy allows nowhere else. */
class KeptForCloud extends Error {
  override readonly name = 'KeptForCloud';
}

// The run in progress and the user it belongs to: it ends when that user's session does.
let running: { userId: string; done: Promise<void> } | null = null;

/** Starts a sync run, or joins the signed-in user's run in progress (another user's is let end first). */
export function runPendingSync(): Promise<void> {
  const userId = signedInUserId();
  if (running && running.userId === userId) return running.done;
  const before = running?.done.catch(() => undefined);
  if (userId === null) return before ?? Promise.resolve();
  const done = (async () => {
    await before;
    await syncPendingEntries();
  })().finally(() => {
    if (running?.done === done) running = null;
  });
  running = { userId, done };
  return done;
}

interface ParkedTranscript {
  segments: TranscriptEntry[];
  summary: string | null;
  actionItems: string[] | null;
}

async function parkedTranscript(entry: PendingSyncEntry): Promise<ParkedTranscript> {
  const value = await readLocalTranscript(await confinedRecordingPath(entry.transcriptPath, entry.userId, entry.id));
  const fields = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    segments: Array.isArray(fields.segments) ? (fields.segments as TranscriptEntry[]) : [],
    summary: typeof fields.summary === 'string' ? fields.summary : null,
    actionItems: Array.isArray(fields.action_items) ? (fields.action_items as string[]) : null,
  };
}

async function uploadParkedAttachments(entry: PendingSyncEntry, recordingId: string): Promise<void> {
  for (const attachment of entry.attachments ?? []) {
    try {
      const path = await confinedRecordingPath(attachment.path, entry.userId, entry.id);
      const bytes = await localAudioOnDisk(path);
      if (!bytes) continue;
      await uploadAttachment({
        recordingId,
        bytes,
        fileName: attachment.fileName,
        contentType: attachment.contentType,
        timestampSec: attachment.timestampSec,
      });
      await deleteLocalFiles({ audioPath: path });
    } catch (error) {
      console.warn(`${LOG} parked attachment upload failed:`, attachment.fileName, loggableError(error));
    }
  }
}

async function syncEntry(entry: PendingSyncEntry): Promise<void> {
  // The stretches without text get it before the recording goes anywhere.
  await fillEntryGaps(entry);
  const transcript = await parkedTranscript(entry);
  const inFolder = (path: string) => confinedRecordingPath(path, entry.userId, entry.id);

  if (entry.kind === 'upload-cloud') {
    const bytes = await localAudioOnDisk(await inFolder(entry.audioPath));
    if (!bytes) throw new PermanentSyncError("The recording's audio file is no longer on this computer.");
    const answer = await uploadRecordingToCloud({
      recordingId: entry.id,
      bytes,
      fileName: entry.audioFileName,
      title: entry.title,
      tags: entry.tags,
      durationSeconds: entry.durationSeconds,
      segments: transcript.segments,
      summary: transcript.summary,
      actionItems: transcript.actionItems,
      recordingType: entry.recordingType,
      language: entry.language,
      cloudProvider: entry.cloudProvider,
    });
    const serviceId = answer.id !== undefined && answer.id !== null ? String(answer.id) : entry.id;
    if (!transcript.summary) void autoSummarize({ recordingId: serviceId, segments: transcript.segments, language: entry.language });
    await uploadParkedAttachments(entry, serviceId);
    // The recording lives in the cloud now.
    await deleteLocalFiles({ audioPath: await inFolder(entry.audioPath), transcriptPath: await inFolder(entry.transcriptPath) });
    return;
  }

  try {
    await registerLocalRecording({
      id: entry.id,
      fileName: entry.title,
      fileTags: entry.tags,
      audioPath: entry.audioPath,
      transcriptPath: entry.transcriptPath,
      durationSeconds: entry.durationSeconds,
      language: entry.language,
      recordingType: entry.recordingType,
    });
  } catch (error) {
    if (isNetworkFailure(error)) throw error;
    // An earlier try may have registered it and lost only the answer.
    const known = await fetchRecording(entry.id).then(
      () => true,
      () => false,
    );
    if (!known) throw error;
  }
  if (entry.audioDeleted) await deleteAudioOnService(entry.id);
  if (!transcript.summary) {
    void autoSummarize({ recordingId: entry.id, segments: transcript.segments, language: entry.language, localTranscriptPath: entry.transcriptPath });
  }
  await uploadParkedAttachments(entry, entry.id);
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** A refusal's message with where the refused recording's files stay on this computer. */
export async function withKeptFolder(message: string, audioPath: string): Promise<string> {
  const folder = await dirname(audioPath).catch(() => audioPath);
  return `${message} The recording's files are kept on this computer in ${folder}.`;
}

async function syncPendingEntries(): Promise<void> {
  const { token, user } = useAuthStore.getState();
  if (!token || !user) return;
  const userId = String(user.id);
  // Each entry goes with the token of the user it belongs to, or not at all.
  const sameSession = () => useAuthStore.getState().token === token && signedInUserId() === userId;
  const stored = await readPendingEntries();
  await refreshPendingSyncStore(stored);
  const mine = stored.filter((entry) => String(entry.userId) === userId);
  if (mine.length === 0) return;

  const store = usePendingSyncStore.getState();
  store.syncStarted();
  let synced = 0;
  try {
    for (const started of mine.reverse()) {
      if (!sameSession()) {
        console.warn(`${LOG} the session changed; the rest of the run waits for its user's next sign-in`);
        break;
      }
      if (held.has(started.id) || waiting(started.id)) continue;
      // Deleted or finished elsewhere since the run began: nothing left to bring.
      let entry = (await readPendingEntries()).find((e) => e.id === started.id);
      if (!entry) continue;
      try {
        try {
          await syncEntry(entry);
        } catch (error) {
          if (entry.kind !== 'upload-cloud' || isNetworkFailure(error)) throw error;
          // Audio that is gone can go nowhere but the local list.
          if (!(error instanceof PermanentSyncError) && policyRequiresCloud(await fetchPolicyInTime())) throw new KeptForCloud(messageOf(error), { cause: error });
          console.warn(`${LOG} cloud upload refused for ${entry.id}; keeping it as a local recording:`, loggableError(error));
          const { cloudProvider: _dropped, ...rest } = entry;
          entry = { ...rest, kind: 'register-local' };
          await changeQueue((entries) => entries.map((e) => (e.id === entry!.id ? entry! : e)));
          await syncEntry(entry);
        }
        await removePendingEntry(entry.id);
        backoff.delete(entry.id);
        synced++;
      } catch (error) {
        if (isSessionEnded(error)) {
          // Signed out, not refused: every entry stays as it is for its user's next sign-in.
          console.warn(`${LOG} the session ended; ${entry.id} and the rest wait for the next sign-in`);
          break;
        }
        if (error instanceof KeptForCloud) {
          console.warn(`${LOG} cloud upload refused for ${entry.id}; kept for the organisation's storage:`, loggableError(error.cause));
          backOff(entry.id, error.cause);
          continue;
        }
        if (isNetworkFailure(error)) {
          await updatePendingEntry(entry.id, { attempts: (entry.attempts ?? 0) + 1 });
          console.warn(`${LOG} ${entry.id} still unreachable:`, loggableError(error));
          // An outage answer can be about this entry alone (a gateway timing out a large
          // upload); only a service that does not answer at all holds back the rest.
          if (isServiceOutage(error)) {
            backOff(entry.id, error);
            continue;
          }
          break;
        }
        console.error(`${LOG} backend rejected ${entry.id}:`, loggableError(error));
        await removePendingEntry(entry.id);
        useRecordingStore.getState().setSaveFailure({
          recordingName: entry.title,
          message: await withKeptFolder(messageOf(error), entry.audioPath),
        });
      }
    }
  } finally {
    usePendingSyncStore.getState().syncEnded();
  }

  if (synced > 0) {
    invalidateRecordingQueries();
    try {
      await sendNotification({
        title: synced === 1 ? 'Recording synced' : `${synced} recordings synced`,
        body: 'Saved while offline — now available on your account.',
      });
    } catch (error) {
      console.warn(`${LOG} notification failed:`, error);
    }
  }
}

let stopTriggers: (() => void) | null = null;

/** Starts the triggers of the queue, once per window. */
export function startPendingSync(): void {
  if (stopTriggers) return;
  const attempt = () => {
    if (!navigator.onLine) return;
    runPendingSync().catch((error: unknown) => console.error(`${LOG} sync run failed:`, loggableError(error)));
  };
  const onOnline = () => attempt();
  window.addEventListener('online', onOnline);
  const timer = setInterval(() => {
    if (usePendingSyncStore.getState().entries.length > 0) attempt();
  }, SYNC_INTERVAL_MS);

  // A session already restored when the queue starts counts as a change of user.
  let lastUserId: string | null = null;
  const onAuth = () => {
    const { token } = useAuthStore.getState();
    const userId = signedInUserId();
    if (userId === lastUserId) return;
    lastUserId = userId;
    refreshPendingSyncStore()
      .then(() => {
        if (token && userId !== null) attempt();
      })
      .catch((error: unknown) => console.error(`${LOG} could not read the queue:`, error));
  };
  const unsubscribe = useAuthStore.subscribe(onAuth);
  stopTriggers = () => {
    window.removeEventListener('online', onOnline);
    clearInterval(timer);
    unsubscribe();
  };
  onAuth();
  if (lastUserId === null) {
    refreshPendingSyncStore().catch((error: unknown) => console.error(`${LOG} could not read the queue:`, error));
  }
}

/** Tests only: stop the triggers and forget a run and held entries. */
export function resetPendingSyncForTests(): void {
  stopTriggers?.();
  stopTriggers = null;
  running = null;
  held.clear();
  backoff.clear();
  queueTail = Promise.resolve();
  usePendingSyncStore.setState({ entries: [], syncing: false });
}
