// The one road of a finished recording to the service. Only a parked entry is ever delivered, in
// one sequence: its gaps filled, uploaded or registered, its summary merged, its photos sent, its
// parked copy let go. Each finished step is recorded on the entry before the next begins, so a
// quit, crash, refusal or lost answer resumes at that step at the next run, and an upload or
// registration that went through is never sent again. Every request goes for the entry's owner
// only: once another session holds the window, the entry waits for its owner.
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { errorText } from '../../../shared/session/utils/errorTexts';
import type { RecordingPolicy } from '../../drives/api/fetchRecordingPolicy';
import { generateSummary } from '../../ai/api/generateSummary';
import { transcriptToText, type TranscriptEntry } from '../../library/records/records';
import { fetchAttachments } from '../../library/recordings/api/fetchAttachments';
import { fetchRecording } from '../../library/recordings/api/fetchRecording';
import { deleteRecordingAudio } from '../../library/recordings/api/deleteRecordingAudio';
import { registerLocalRecording } from '../../library/recordings/api/registerLocalRecording';
import { updateTranscriptContent } from '../../library/recordings/api/updateTranscriptContent';
import { uploadAttachment } from '../../library/recordings/api/uploadAttachment';
import { uploadRecordingToCloud } from '../../library/recordings/api/uploadRecordingToCloud';
import { confinedRecordingPath } from '../../library/recordings/utils/confinedPath';
import { loggableError } from '../../library/recordings/utils/loggableError';
import { fetchPolicyInTime, policyRequiresCloud } from '../saving/resolveSaveDestination';
import { cloudProviderFor } from '../saving/saveDestination';
import { deleteLocalFiles, localAudioOnDisk, readLocalTranscript, removeEmptyRecordingFolder, updateLocalTranscript } from '../storage/localRecordingStorage';
import { fillEntryGaps } from './fillGaps';
import { PermanentSyncError, type ParkedAttachment, type PendingSyncEntry } from './parkedEntry';
import { readPendingEntry, removePendingEntry, updatePendingEntry } from './parkedQueue';
import { invalidateRecordingQueries } from './utils/invalidateRecordingQueries';
import { usePendingSyncStore } from './stores/usePendingSyncStore';
import { maySucceedLater, isSessionEnded } from './utils/failureKinds';

const LOG = '[pendingSync]';
const SAVE_FALLBACK = 'Failed to save recording.';

/** Where one delivery left its recording. */
export type Delivery =
  | {
      outcome: 'delivered';
      serviceId: string;
      keptLocally: boolean;
      /** Every step is done and the entry has left the queue. */
      complete: boolean;
      /** The cloud refused it, for this reason: it was registered as a recording on this computer. */
      fellBack?: string;
    }
  /** Not sent: the service could not be reached, or the owner's session is not the window's. */
  | { outcome: 'waiting'; error?: unknown; sessionEnded: boolean }
  /** The cloud refused it and the organisation allows nowhere else: it stays parked for the cloud. */
  | { outcome: 'kept'; reason: string; error: unknown }
  /** Refused with no road left: it stays parked, its files on this computer, untried until the next start. */
  | { outcome: 'refused'; error: unknown; audioPath: string }
  /** Not in the queue (deleted, or delivered meanwhile). */
  | { outcome: 'gone' };

/** The session the delivery started with has ended or changed hands. */
class OwnerGone extends Error {
  override readonly name = 'OwnerGone';
}

class KeptForCloud extends Error {
  override readonly name = 'KeptForCloud';
}

interface Run {
  id: string;
  token: string;
  userId: string;
  policy: () => Promise<RecordingPolicy | null>;
  fellBack?: string;
}

/** Sends for the entry's owner only: the session must still be the one the delivery started with. */
async function ask<T>(run: Run, request: () => Promise<T>): Promise<T> {
  const { token, user } = useAuthStore.getState();
  if (token !== run.token || user === null || String(user.id) !== run.userId) throw new OwnerGone();
  return request();
}

const idFrom = (answer: { id?: string | number } | null | undefined, fallback: string) =>
  answer?.id !== undefined && answer.id !== null ? String(answer.id) : fallback;

/** Records what a step finished; the entry as it now stands. */
async function record(entry: PendingSyncEntry, fields: Partial<PendingSyncEntry>): Promise<PendingSyncEntry> {
  await updatePendingEntry(entry.id, fields);
  return JSON.parse(JSON.stringify({ ...entry, ...fields })) as PendingSyncEntry;
}

const inFolder = (entry: PendingSyncEntry, path: string) => confinedRecordingPath(path, entry.userId, entry.id);

interface ParkedTranscript {
  segments: TranscriptEntry[];
  summary: string | null;
  actionItems: string[] | null;
}

async function parkedTranscript(entry: PendingSyncEntry): Promise<ParkedTranscript> {
  const value = await readLocalTranscript(await inFolder(entry, entry.transcriptPath));
  const fields = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    segments: Array.isArray(fields.segments) ? (fields.segments as TranscriptEntry[]) : [],
    summary: typeof fields.summary === 'string' ? fields.summary : null,
    actionItems: Array.isArray(fields.action_items) ? (fields.action_items as string[]) : null,
  };
}

// The organisation's policy wins over a destination chosen without it (a save, an import).
async function route(entry: PendingSyncEntry, run: Run): Promise<PendingSyncEntry> {
  if (!entry.checkPolicy) return entry;
  const policy = await ask(run, run.policy);
  if (!policyRequiresCloud(policy)) return record(entry, { checkPolicy: undefined });
  return record(entry, { checkPolicy: undefined, kind: 'upload-cloud', cloudProvider: cloudProviderFor(policy!.mobile_provider!) });
}

const known = (entry: PendingSyncEntry, run: Run) =>
  ask(run, () => fetchRecording(entry.id)).then(
    (answer) => idFrom(answer, entry.id),
    () => null,
  );

/**
 * "Register, and tolerate a lost answer": a registration whose answer never came may still have
 * gone through, so one sent before, or one refused, first asks the service whether it has it.
 * (An upload needs no such care: the service takes it again under the same recording id.)
 */
async function register(entry: PendingSyncEntry, run: Run): Promise<string> {
  if (entry.sending) {
    const id = await known(entry, run);
    if (id !== null) return id;
  } else {
    await updatePendingEntry(entry.id, { sending: true });
  }
  // Where the files are today (a Downloads folder renamed since it was parked included).
  const audioPath = (await inFolder(entry, entry.audioPath)) ?? entry.audioPath;
  const transcriptPath = (await inFolder(entry, entry.transcriptPath)) ?? entry.transcriptPath;
  try {
    const answer = await ask(run, () =>
      registerLocalRecording({
        id: entry.id,
        fileName: entry.title,
        fileTags: entry.tags,
        audioPath,
        transcriptPath,
        durationSeconds: entry.durationSeconds,
        language: entry.language,
        recordingType: entry.recordingType,
        preRecordedJobId: entry.preRecordedJobId,
      }),
    );
    return idFrom(answer, entry.id);
  } catch (error) {
    if (error instanceof OwnerGone || maySucceedLater(error)) throw error;
    const id = await known(entry, run);
    if (id === null) throw error;
    return id;
  }
}

async function upload(entry: PendingSyncEntry, run: Run): Promise<string> {
  const bytes = await localAudioOnDisk(await inFolder(entry, entry.audioPath));
  if (!bytes) throw new PermanentSyncError("The recording's audio file is no longer on this computer.");
  const transcript = await parkedTranscript(entry);
  const answer = await ask(run, () =>
    uploadRecordingToCloud({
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
      preRecordedJobId: entry.preRecordedJobId,
      language: entry.language,
      cloudProvider: entry.cloudProvider,
    }),
  );
  return idFrom(answer, entry.id);
}

// Upload or register; a refused upload is kept here as a local recording, unless the
// organisation allows its recordings nowhere but its storage.
async function sendRecording(entry: PendingSyncEntry, run: Run, textOwed: boolean): Promise<PendingSyncEntry> {
  const sent = (serviceId: string, keptLocally: boolean) =>
    record(entry, { sending: undefined, delivered: { serviceId, keptLocally }, ...(textOwed ? { textOwed: true } : {}) });
  if (entry.kind === 'upload-cloud') {
    try {
      return await sent(await upload(entry, run), false);
    } catch (error) {
      if (error instanceof OwnerGone || maySucceedLater(error)) throw error;
      const reason = errorText(error, SAVE_FALLBACK);
      if (!(error instanceof PermanentSyncError) && policyRequiresCloud(await run.policy())) throw new KeptForCloud(reason, { cause: error });
      console.warn(`${LOG} cloud upload refused for ${entry.id}; keeping it as a local recording:`, loggableError(error));
      run.fellBack = reason;
      entry = await record(entry, { kind: 'register-local', cloudProvider: undefined, sending: undefined });
    }
  }
  return sent(await register(entry, run), true);
}

/** Asked only while the service still holds the audio: a second delete is refused there. */
export async function deleteAudioOnService(id: string): Promise<void> {
  const record = await fetchRecording(id);
  if (record.is_audio_file_deleted !== true) await deleteRecordingAudio(id);
}

// Its audio was deleted here before the service knew the recording.
async function sendAudioDeletion(entry: PendingSyncEntry, run: Run): Promise<PendingSyncEntry> {
  if (!entry.audioDeleted) return entry;
  await ask(run, () => deleteAudioOnService(entry.delivered!.serviceId));
  return record(entry, { audioDeleted: undefined });
}

async function mergeSummary(entry: PendingSyncEntry, run: Run): Promise<PendingSyncEntry> {
  const { serviceId, keptLocally } = entry.delivered!;
  const transcript = await parkedTranscript(entry);
  const text = transcriptToText(transcript.segments).trim();
  if (transcript.summary === null && text !== '') {
    try {
      const answer = await ask(run, () => generateSummary(text, entry.language || 'english'));
      const summary = typeof answer.summary === 'string' && answer.summary !== '' ? answer.summary : null;
      const actionItems = Array.isArray(answer.action_items) ? answer.action_items : null;
      if (summary !== null || (actionItems !== null && actionItems.length > 0)) {
        const path = await inFolder(entry, entry.transcriptPath);
        if (keptLocally && path) {
          await updateLocalTranscript(path, { summary, action_items: actionItems }, { onlyExisting: true });
        } else if (!keptLocally) {
          await ask(run, () =>
            updateTranscriptContent({ recordingId: serviceId, transcriptLocation: '', ...(summary !== null ? { summary } : {}), ...(actionItems !== null ? { actionItems } : {}) }),
          );
        }
      }
    } catch (error) {
      // Tried again at the next run; a refusal is final, the recording does not depend on it.
      if (error instanceof OwnerGone || maySucceedLater(error)) throw error;
      console.warn('[auto-summary] failed (non-fatal):', loggableError(error));
    }
  }
  return record(entry, { summarized: true });
}

// A photo whose answer was lost is on the service when it lists one of its name and moment.
async function photoOnService(serviceId: string, photo: ParkedAttachment, run: Run): Promise<boolean> {
  const listed = await ask(run, () => fetchAttachments(serviceId));
  return listed.some((item) => item.file_name === photo.fileName && (item.timestamp_sec ?? 0) === photo.timestampSec);
}

async function sendPhotos(entry: PendingSyncEntry, run: Run): Promise<PendingSyncEntry> {
  const { serviceId } = entry.delivered!;
  const without = (photo: ParkedAttachment) => record(entry, { attachments: entry.attachments.filter((p) => p.path !== photo.path) });
  let later: unknown = null;
  for (const photo of [...entry.attachments]) {
    const path = await inFolder(entry, photo.path);
    const bytes = await localAudioOnDisk(path);
    if (!bytes) {
      entry = await without(photo);
      continue;
    }
    try {
      if (!(photo.sending && (await photoOnService(serviceId, photo, run)))) {
        entry = await record(entry, { attachments: entry.attachments.map((p) => (p.path === photo.path ? { ...p, sending: true } : p)) });
        await ask(run, () =>
          uploadAttachment({ recordingId: serviceId, bytes, fileName: photo.fileName, contentType: photo.contentType, timestampSec: photo.timestampSec }),
        );
      }
      await deleteLocalFiles({ audioPath: path });
      entry = await without(photo);
    } catch (error) {
      if (error instanceof OwnerGone || isSessionEnded(error)) throw error;
      console.warn(`${LOG} parked attachment upload failed:`, photo.fileName, loggableError(error));
      // Not now: it waits for the next run. Refused: it is let go, its file stays in the folder.
      if (maySucceedLater(error)) later ??= error;
      else entry = await without(photo);
    }
  }
  if (later !== null) throw later;
  return entry;
}

// Stretches that had no text when the recording went out have it now: the service's copy of a
// cloud recording gets it (a local recording's transcript is the file itself).
async function sendOwedText(entry: PendingSyncEntry, run: Run, filled: boolean): Promise<PendingSyncEntry> {
  if (!entry.textOwed || !filled) return entry;
  if (!entry.delivered!.keptLocally) {
    const { segments } = await parkedTranscript(entry);
    await ask(run, () => updateTranscriptContent({ recordingId: entry.delivered!.serviceId, transcriptLocation: '', newSegments: segments }));
  }
  return record(entry, { textOwed: undefined });
}

async function cleanUp(entry: PendingSyncEntry): Promise<void> {
  // A cloud recording lives on the service now; its copy here was only the park.
  if (!entry.delivered!.keptLocally) {
    await deleteLocalFiles({ audioPath: await inFolder(entry, entry.audioPath), transcriptPath: await inFolder(entry, entry.transcriptPath) });
    await removeEmptyRecordingFolder(entry.userId, entry.id);
  }
  await removePendingEntry(entry.id);
}

async function deliver(id: string): Promise<Delivery> {
  let entry = await readPendingEntry(id);
  if (!entry) return { outcome: 'gone' };
  const { token, user } = useAuthStore.getState();
  if (!token || !user || String(user.id) !== String(entry.userId)) return { outcome: 'waiting', sessionEnded: true };
  let policy: Promise<RecordingPolicy | null> | null = null;
  const run: Run = { id, token, userId: String(user.id), policy: () => (policy ??= fetchPolicyInTime()) };
  const delivered = (complete: boolean): Delivery => ({ outcome: 'delivered', ...entry!.delivered!, complete, fellBack: run.fellBack });
  const stillParked = async () => (await readPendingEntry(id)) !== undefined;
  try {
    const filled = await fillEntryGaps(entry);
    if (!entry.delivered) {
      entry = await sendRecording(await route(entry, run), run, !filled);
      invalidateRecordingQueries();
    }
    if (entry.audioDeleted) entry = await sendAudioDeletion(entry, run);
    if (!entry.summarized && (await stillParked())) entry = await mergeSummary(entry, run);
    if (entry.attachments.length > 0 && (await stillParked())) entry = await sendPhotos(entry, run);
    if (await stillParked()) entry = await sendOwedText(entry, run, filled);
    if (entry.textOwed || !(await stillParked())) return delivered(false);
    await cleanUp(entry);
    return delivered(true);
  } catch (error) {
    if (entry.delivered) {
      if (!(error instanceof OwnerGone)) console.warn(`${LOG} the rest of ${id}'s delivery waits for the next run:`, loggableError(error));
      return delivered(false);
    }
    if (error instanceof OwnerGone || isSessionEnded(error)) return { outcome: 'waiting', sessionEnded: true, error };
    if (error instanceof KeptForCloud) return { outcome: 'kept', reason: error.message, error: error.cause };
    if (maySucceedLater(error)) return { outcome: 'waiting', sessionEnded: false, error };
    // The entry is the only record of the take: it stays, and is not sent again before the next start.
    refusedHere.add(id);
    return { outcome: 'refused', error, audioPath: entry.audioPath };
  }
}

const inFlight = new Map<string, Promise<Delivery>>();
const refusedHere = new Set<string>();

/** The service refused this recording since the program started: the queue leaves it be. */
export const refusedSinceStart = (id: string): boolean => refusedHere.has(id);

/** Delivers one parked recording now; asked while its delivery runs, joins it. Never rejects. */
export function deliverParked(id: string): Promise<Delivery> {
  let delivery = inFlight.get(id);
  if (!delivery) {
    usePendingSyncStore.getState().deliveryStarted(id);
    delivery = deliver(id).catch((error: unknown): Delivery => {
      console.error(`${LOG} the delivery of ${id} failed; it stays parked:`, loggableError(error));
      return { outcome: 'waiting', error, sessionEnded: false };
    });
    const settled = delivery.finally(() => {
      inFlight.delete(id);
      usePendingSyncStore.getState().deliveryEnded(id);
    });
    inFlight.set(id, settled);
    return settled;
  }
  return delivery;
}

/** The delivery of this recording under way, if any. */
export const deliveryUnderWay = (id: string): Promise<Delivery> | undefined => inFlight.get(id);

/** Waits until no delivery is under way (the quit flow, sign-out); those started meanwhile too. */
export async function deliveriesSettled(): Promise<void> {
  while (inFlight.size > 0) await Promise.all([...inFlight.values()]);
}

/** Tests only. */
export function resetDeliveriesForTests(): void {
  inFlight.clear();
  refusedHere.clear();
}
