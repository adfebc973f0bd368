// How a finished take reaches its home and the service: where it goes, the save job on a frozen
// snapshot, and the controller's save methods that plug into it.
import { errorText } from '../../frame/session/utils/errorTexts';
import { useAuthStore } from '../../frame/session/stores/useAuthStore';
import { useLanguageStore } from '../../frame/session/stores/useLanguageStore';
import { FileOnDisk } from '../../native/multipart';
import { collectGarbage } from '../../native/webview';
import { encodeWav, SAMPLE_RATE, wavBytes } from '../capture/pcm';
import type { TimeRange, TranscriptEntry } from '../records/records';
import type { SampleRange } from '../transcription/pieces';
import type { TakeJournal } from '../recording/takeJournal';
import { autoSummarize } from '../recordings/api/autoSummarize';
import { registerLocalRecording } from '../recordings/api/registerLocalRecording';
import { uploadAttachment } from '../recordings/api/uploadAttachment';
import { uploadRecordingToCloud } from '../recordings/api/uploadRecordingToCloud';
import { loggableError } from '../recordings/utils/loggableError';
import { notify } from '../recording/notify';
import { defaultRecordingTitle, type RecordingController, type SessionSaver } from '../recording/recordingController';
import { useRecordingStore, type SessionAttachment } from '../recording/stores/useRecordingStore';
import {
  deleteLocalFiles,
  readLocalTranscript,
  RECORDING_AUDIO_FILE_NAME,
  writeLocalAttachment,
  writeLocalRecording,
} from '../storage/localRecordingStorage';
import { fillEntryGaps } from '../recording/fillParkedGaps';
import {
  enqueuePendingEntry,
  holdPendingEntry,
  readPendingEntries,
  releasePendingEntry,
  removePendingEntry,
  runPendingSync,
  updatePendingEntry,
  withKeptFolder,
} from '../sync/pendingSync';
import type { ParkedAttachment } from '../sync/pendingSyncEntry';
import { invalidateRecordingQueries } from '../sync/utils/invalidateRecordingQueries';
import { isNetworkFailure } from '../sync/utils/isNetworkFailure';
import { chosenSaveDestination, fetchPolicyInTime, policyRequiresCloud } from './resolveSaveDestination';
import { cloudProviderFor, type CloudProvider, type SaveDestination } from './saveDestination';

export const SIGNED_OUT_SAVE_MESSAGE = "You're signed out — sign in again to save this recording.";
const SAVE_FALLBACK = 'Failed to save recording.';
const EXIT_POLL_MS = 200;

/** Everything one save needs, frozen when the user saves, so the session can be released at once. */
export interface SaveSnapshot {
  title: string;
  tags: string[];
  destinationOverride: SaveDestination | null;
  /** Bytes once the job has read them, so it holds the audio once. */
  wav: Blob | Uint8Array | null;
  recordingId: string;
  /** The signed-in user who started the take; its folder and queue entry are theirs. */
  ownerId: string | number | null;
  language: string;
  segments: TranscriptEntry[];
  durationSeconds: number;
  attachments: SessionAttachment[];
  /** Stretches (seconds) that have no transcript yet; kept in the transcript file for a later pass. */
  untranscribed?: TimeRange[];
  /** The take's copy on disk while it was recorded; it goes once the save has its own. */
  journal?: TakeJournal | null;
}

/** "kept": the service refused the cloud upload; the take waits here and the user has been told why. */
export type SaveJobResult = 'saved' | 'deferred' | 'kept';

export interface ParkRecord {
  kind: 'upload-cloud' | 'register-local';
  audioPath: string;
  transcriptPath: string;
  cloudProvider?: CloudProvider;
}

const store = () => useRecordingStore.getState();

export function snapshotSave(
  controller: RecordingController,
  title: string,
  tags: string[] = [],
  destinationOverride?: SaveDestination | null,
  wav?: Uint8Array,
): SaveSnapshot {
  const captured = controller.cachedWav !== null || controller.recordedChunks.length > 0;
  return {
    title,
    tags: [...tags],
    destinationOverride: destinationOverride ?? null,
    wav: captured ? (wav ?? controller.cachedWav ?? encodeWav(controller.recordedChunks)) : null,
    recordingId: controller.meetingId ?? crypto.randomUUID(),
    ownerId: controller.ownerId ?? useAuthStore.getState().user?.id ?? null,
    language: controller.language ?? useLanguageStore.getState().language,
    segments: [...store().segments],
    durationSeconds: controller.pendingDurationSeconds,
    attachments: [...store().sessionAttachments],
    untranscribed: secondsOf(controller.untranscribed),
    journal: controller.journal,
  };
}

const secondsOf = (ranges: readonly SampleRange[]): TimeRange[] =>
  ranges.map((range) => ({ start: range.start / SAMPLE_RATE, end: range.end / SAMPLE_RATE }));

/** Parks a save for the pending-sync queue: its photos go to the recording's "attachments" folder. */
/** Answers where each photo was parked, by attachment id. */
export async function deferSave(snapshot: SaveSnapshot, userId: string | number, park: ParkRecord): Promise<Map<string, string>> {
  const attachments: ParkedAttachment[] = [];
  const parkedPhotos = new Map<string, string>();
  for (const attachment of snapshot.attachments) {
    try {
      const path = await writeLocalAttachment({
        userId,
        recordingId: snapshot.recordingId,
        attachmentId: attachment.id,
        fileName: attachment.fileName,
        bytes: attachment.bytes,
      });
      parkedPhotos.set(attachment.id, path);
      attachments.push({ path, fileName: attachment.fileName, contentType: attachment.contentType, timestampSec: attachment.timestampSec });
    } catch (error) {
      console.warn('[recording] could not park a session attachment for later upload:', attachment.fileName, error);
    }
  }
  await enqueuePendingEntry({
    id: snapshot.recordingId,
    userId,
    kind: park.kind,
    title: snapshot.title,
    tags: snapshot.tags,
    audioPath: park.audioPath,
    audioFileName: RECORDING_AUDIO_FILE_NAME,
    transcriptPath: park.transcriptPath,
    durationSeconds: snapshot.durationSeconds,
    language: snapshot.language,
    recordingType: 'live',
    createdAt: new Date().toISOString(),
    ...(park.cloudProvider ? { cloudProvider: park.cloudProvider } : {}),
    attachments,
    attempts: 0,
    lastError: null,
  });
  return parkedPhotos;
}

const idFrom = (answer: { id?: string | number } | null | undefined, fallback: string) =>
  answer?.id !== undefined && answer.id !== null ? String(answer.id) : fallback;

/**
 * The stretches the take has no text for are transcribed on this device into its parked copy
 * before it goes to the service, which would otherwise never get their text.
 */
async function filledSegments(id: string, transcriptPath: string, segments: TranscriptEntry[]): Promise<TranscriptEntry[]> {
  const entry = (await readPendingEntries()).find((parked) => parked.id === id);
  if (!entry) return segments;
  await fillEntryGaps(entry);
  const filled = (await readLocalTranscript(transcriptPath)) as { segments?: unknown } | null;
  return Array.isArray(filled?.segments) ? (filled.segments as TranscriptEntry[]) : segments;
}

/** Whether the user a take belongs to holds the session now; requests for the take need it. */
export function ownerSignedIn(ownerId: string | number | null): boolean {
  const { token, user } = useAuthStore.getState();
  return !!token && !!user && ownerId !== null && String(user.id) === String(ownerId);
}

const cloudNotice = (title: string, reason: string) =>
  `"${title}" could not go to the cloud (${reason}); it is kept on this computer.`;

/**
 * Saves one snapshot. The take is written to this computer and parked before any request goes
 * out (the organisation's policy lookup included), so a stalled network, a quit mid-request or an
 * ended session leaves it for the queue. With `parkOnly`, or when the take's user is not signed
 * in, nothing is sent: the queue brings it to the service later.
 */
export async function runSaveJob(
  snapshot: SaveSnapshot,
  options: { parkOnly?: boolean; onWritten?: () => void } = {},
): Promise<SaveJobResult> {
  if (!snapshot.wav) return 'saved';
  let bytes = snapshot.wav instanceof Uint8Array ? snapshot.wav : new Uint8Array(await snapshot.wav.arrayBuffer());
  // The job holds the audio once from here on.
  snapshot.wav = bytes;
  const ownerId = snapshot.ownerId ?? useAuthStore.getState().user?.id ?? null;
  if (ownerId === null) throw new Error(SIGNED_OUT_SAVE_MESSAGE);
  const id = snapshot.recordingId;
  const chosen = chosenSaveDestination(snapshot.destinationOverride);
  const parkOnly = options.parkOnly === true || !ownerSignedIn(ownerId);

  let paths: { audioPath: string; transcriptPath: string } | null = null;
  try {
    paths = await writeLocalRecording({
      userId: ownerId,
      recordingId: id,
      audioBytes: bytes,
      audioFileName: RECORDING_AUDIO_FILE_NAME,
      content: {
        segments: snapshot.segments,
        summary: null,
        action_items: null,
        ...(snapshot.untranscribed?.length ? { untranscribed: snapshot.untranscribed } : {}),
      },
    });
  } catch (error) {
    // A cloud save can still go out without the local copy; a local or parked one is nothing without it.
    if (chosen === 'local' || parkOnly) throw error;
    console.warn('[recording] could not keep a local copy before the cloud upload:', error);
  }

  holdPendingEntry(id);
  try {
    let parked = false;
    let parkedPhotos = new Map<string, string>();
    const parkAs = (destination: SaveDestination): ParkRecord & { kind: ParkRecord['kind'] } =>
      destination === 'local'
        ? { kind: 'register-local', ...paths! }
        : { kind: 'upload-cloud', ...paths!, cloudProvider: cloudProviderFor(destination) };
    if (paths) {
      try {
        parkedPhotos = await deferSave(snapshot, ownerId, parkAs(chosen));
        parked = true;
        await snapshot.journal?.forget();
      } catch (error) {
        if (parkOnly) throw error;
        console.warn('[recording] could not park the recording before saving it:', error);
      }
    }
    const deferred = (): SaveJobResult => {
      console.warn(`[recording] backend unreachable — "${snapshot.title}" kept on this device, sync queued`);
      return 'deferred';
    };
    if (parkOnly) return deferred();
    options.onWritten?.();
    if (parked && snapshot.untranscribed?.length) snapshot.segments = await filledSegments(id, paths!.transcriptPath, snapshot.segments);

    const policy = await fetchPolicyInTime();
    const cloudRequired = policyRequiresCloud(policy);
    const destination = cloudRequired ? (policy!.mobile_provider as SaveDestination) : chosen;
    if (parked && destination !== chosen) {
      const park = parkAs(destination);
      await updatePendingEntry(id, { kind: park.kind, cloudProvider: park.cloudProvider });
    }
    const toCloud = destination !== 'local';

    let serviceId = id;
    let keptLocally = !toCloud;
    if (toCloud) {
      try {
        serviceId = idFrom(
          await uploadRecordingToCloud({
            recordingId: id,
            // The local copy goes from disk: the upload adds no copy of the take to the page.
            bytes: paths ? new FileOnDisk(paths.audioPath) : bytes,
            fileName: RECORDING_AUDIO_FILE_NAME,
            title: snapshot.title,
            tags: snapshot.tags,
            durationSeconds: snapshot.durationSeconds,
            segments: snapshot.segments,
            recordingType: 'live',
            language: snapshot.language,
            cloudProvider: cloudProviderFor(destination),
          }),
          id,
        );
      } catch (error) {
        if (isNetworkFailure(error) && parked) return deferred();
        if (isNetworkFailure(error) || !paths) throw error;
        const reason = errorText(error, SAVE_FALLBACK);
        // The organisation keeps its recordings in its storage only: the take waits here for it.
        if (cloudRequired && parked) {
          console.warn(`[recording] cloud upload refused for ${id}; kept for the organisation's storage:`, loggableError(error));
          void notify('Saved on this device', cloudNotice(snapshot.title, reason));
          return 'kept';
        }
        console.warn(`[recording] cloud upload refused for ${id}; keeping it as a local recording:`, loggableError(error));
        void notify('Saved on this device', cloudNotice(snapshot.title, reason));
        if (parked) await updatePendingEntry(id, { kind: 'register-local', cloudProvider: undefined });
        keptLocally = true;
      }
    }
    // Not needed by anything below: let it go before the rest of the requests.
    bytes = new Uint8Array();
    snapshot.wav = null;

    if (keptLocally && paths) {
      try {
        serviceId = idFrom(
          await registerLocalRecording({
            id,
            fileName: snapshot.title,
            fileTags: snapshot.tags,
            audioPath: paths.audioPath,
            transcriptPath: paths.transcriptPath,
            durationSeconds: snapshot.durationSeconds,
            language: snapshot.language,
            recordingType: 'live',
          }),
          id,
        );
      } catch (error) {
        if (isNetworkFailure(error) && parked) return deferred();
        // Refused: the files stay in the folder, neither registered nor queued; the user is told where.
        if (parked) await removePendingEntry(id);
        throw new Error(await withKeptFolder(errorText(error, SAVE_FALLBACK), paths.audioPath), { cause: error });
      }
    }

    invalidateRecordingQueries();
    void autoSummarize({
      recordingId: serviceId,
      segments: snapshot.segments,
      language: snapshot.language,
      localTranscriptPath: keptLocally ? paths?.transcriptPath : undefined,
    });
    for (const attachment of snapshot.attachments) {
      try {
        await uploadAttachment({
          recordingId: serviceId,
          bytes: attachment.bytes,
          fileName: attachment.fileName,
          contentType: attachment.contentType,
          timestampSec: attachment.timestampSec,
        });
        // Its parked copy is not needed any more; one that failed stays in the folder.
        const parkedCopy = parkedPhotos.get(attachment.id);
        if (parkedCopy) await deleteLocalFiles({ audioPath: parkedCopy });
      } catch (error) {
        console.warn('[recording] session attachment upload failed:', attachment.fileName, loggableError(error));
      }
    }
    if (parked) await removePendingEntry(id);
    // A cloud recording lives on the service now; its copy here was only the park.
    if (paths && !keptLocally) await deleteLocalFiles(paths);
    await snapshot.journal?.forget();
    return 'saved';
  } finally {
    releasePendingEntry(id);
  }
}

export function releaseSession(controller: RecordingController): void {
  // The snapshot's save owns the journal and the photos it kept.
  controller.releaseJournal();
  const previewUrl = store().previewUrl;
  if (previewUrl) {
    URL.revokeObjectURL(previewUrl);
    store().setPreviewUrl(null);
  }
  store().clearSessionAttachments();
  store().setStatus('idle');
  controller.cleanup();
}

const deferredBody = (title: string, ownerId: string | number | null) =>
  ownerSignedIn(ownerId) ? `"${title}" will sync when you're back online.` : `"${title}" will sync after you sign in again.`;

/** The foreground save of the quit flow: true when saved or parked. */
export async function save(
  controller: RecordingController,
  title: string,
  tags: string[] = [],
  destinationOverride?: SaveDestination | null,
): Promise<boolean> {
  store().setStatus('finalizing');
  void notify('Recording stopped', 'Uploading…');
  try {
    const snapshot = snapshotSave(controller, title, tags, destinationOverride);
    // The quit flow has no time to transcribe what is left: the next start does, before it sends the take.
    const result = await runSaveJob(snapshot, { parkOnly: (snapshot.untranscribed?.length ?? 0) > 0 });
    releaseSession(controller);
    if (result === 'deferred') void notify('Saved on this device', deferredBody(title, snapshot.ownerId));
    return true;
  } catch (error) {
    console.error('[recording] save failed:', loggableError(error));
    store().setStatus('reviewing');
    store().setError(errorText(error, SAVE_FALLBACK));
    return false;
  }
}

/** Releases the session at once; the save runs on its snapshot while a new take may start. */
export function saveInBackground(
  controller: RecordingController,
  title: string,
  tags: string[] = [],
  destinationOverride?: SaveDestination | null,
): void {
  const snapshot = snapshotSave(controller, title, tags, destinationOverride);
  releaseSession(controller);
  void notify('Recording stopped', 'Saving in the background…');
  let written!: () => void;
  const onDisk = new Promise<void>((resolve) => (written = resolve));
  writingSaves.add(onDisk);
  void onDisk.then(() => writingSaves.delete(onDisk));
  const job = (async () => {
    try {
      const result = await runSaveJob(snapshot, { onWritten: written });
      if (result === 'deferred') {
        await notify('Saved on this device', deferredBody(title, snapshot.ownerId));
        void runPendingSync();
      } else if (result === 'saved') {
        await notify('Recording saved', title);
      }
    } catch (error) {
      console.error('[recording] background save failed:', loggableError(error));
      store().setSaveFailure({ recordingName: title, message: errorText(error, SAVE_FALLBACK) });
      await notify("Couldn't save recording", title);
    }
  })();
  controller.pendingSaves.add(job);
  void job.finally(() => {
    written();
    controller.pendingSaves.delete(job);
    // The take's audio is unreachable now; nothing on Home allocates enough to have it collected.
    void collectGarbage();
  });
}

// Background saves that have not yet written and parked their take.
const writingSaves = new Set<Promise<void>>();

/** Waits until every background save under way has its take on disk and parked (or has ended). */
export async function backgroundSavesWritten(): Promise<void> {
  while (writingSaves.size > 0) await Promise.all([...writingSaves]);
}

export async function flushPendingSaves(controller: RecordingController): Promise<void> {
  while (controller.pendingSaves.size > 0) {
    const jobs = [...controller.pendingSaves];
    await Promise.allSettled(jobs);
    for (const job of jobs) controller.pendingSaves.delete(job);
  }
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function parkWhileProcessing(controller: RecordingController): Promise<void> {
  if (controller.recordedChunks.length === 0) return;
  const snapshot: SaveSnapshot = {
    ...snapshotSave(controller, defaultRecordingTitle(), [], null, wavBytes(controller.recordedChunks)),
    durationSeconds: store().durationSeconds,
    // Only what no kept text covers: the text of a stop-time pass still running is lost, not
    // the live text, and the next start transcribes just that.
    untranscribed: secondsOf(controller.uncoveredRanges()),
  };
  try {
    await runSaveJob(snapshot, { parkOnly: true });
  } catch (error) {
    console.error('[recording] could not park the recording while it was processed:', loggableError(error));
  }
}

export async function saveForExit(controller: RecordingController): Promise<void> {
  try {
    const status = () => store().status;
    if (status() === 'idle') {
      await flushPendingSaves(controller);
      return;
    }
    if (status() === 'connecting' || status() === 'recording' || status() === 'paused') {
      await controller.finishCapture({ forExit: true });
    }
    // Filling the gaps can take minutes: the audio and the text so far are written and parked
    // first, and the full save below replaces them if it finishes in time.
    if (status() === 'stopping') await parkWhileProcessing(controller);
    while (status() === 'stopping' || status() === 'finalizing') await wait(EXIT_POLL_MS);
    if (status() === 'reviewing') await save(controller, defaultRecordingTitle(), []);
    await flushPendingSaves(controller);
  } catch (error) {
    console.error('[recording] saveForExit failed — exiting anyway:', loggableError(error));
  }
}

/** What the recording controller calls to save (`recordingController.saver`). */
export const sessionSaver: SessionSaver = {
  saveInBackground: (controller, title, tags, destinationOverride) =>
    saveInBackground(controller, title, tags, destinationOverride as SaveDestination | undefined),
  saveForExit,
};
