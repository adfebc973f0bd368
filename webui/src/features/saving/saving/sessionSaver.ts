// Saving a finished take: each save is a job on a frozen snapshot of the take, in the foreground
// for the quit flow or in the background while a new take may start.
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import { errorText } from '../../../shared/session/utils/errorTexts';
import { collectGarbage } from '../../../shared/native/webview';
import { quitWaitsFor, workForTheQuitSettled } from '../../take/recording/quitWaits';
import { defaultRecordingTitle, type RecordingController } from '../../take/recording/recordingController';
import type { TakeSnapshot } from '../../take/recording/take';
import { useRecordingStore } from '../../take/recording/stores/useRecordingStore';
import { loggableError } from '../../library/recordings/utils/loggableError';
import { deliverParked, deliveriesSettled } from '../parked/deliver';
import { withKeptFolder } from '../parked/parkedQueue';
import { runPendingSync } from '../parked/syncRun';
import { usePendingSyncStore } from '../parked/stores/usePendingSyncStore';
import { leftForTheQueue, letAudioGo, openSaveJob, SAVE_FALLBACK, type SaveJob, type SaveJobResult, type SaveSnapshot } from './saveJob';
import type { SaveDestination } from './saveDestination';
import { notifyKeptOnThisComputer, notifyParked, notifySaved, notifySaveFailed, notifySaveStarted } from './saveNotifications';
import { parkTake, writeLocalCopy } from './writeAndPark';

export type { SaveJobResult, SaveSnapshot } from './saveJob';

/** The take could not be written to this computer: nothing is parked, and the snapshot still holds it. */
export class TakeNotWrittenError extends Error {
  override readonly name = 'TakeNotWrittenError';
  constructor(cause: unknown) {
    const reason = typeof cause === 'string' ? cause : cause instanceof Error ? cause.message : 'the write failed';
    super(`It could not be written to this computer (${reason}). It is kept until you save it again or quit.`, { cause });
  }
}

const EXIT_POLL_MS = 200;

const store = () => useRecordingStore.getState();

/** The take in review as its save needs it, with the name and tags the user gave it. */
export function snapshotSave(
  controller: RecordingController,
  title: string,
  tags: string[] = [],
  destinationOverride?: SaveDestination | null,
): SaveSnapshot {
  return saveOf(controller.snapshot(), title, tags, destinationOverride);
}

function saveOf(take: TakeSnapshot | null, title: string, tags: readonly string[] = [], destinationOverride?: SaveDestination | null): SaveSnapshot {
  const audio = take?.audio ?? null;
  return {
    title,
    tags: [...tags],
    destinationOverride: destinationOverride ?? null,
    wav: audio && 'wav' in audio ? audio.wav : null,
    wavPath: audio && 'wavPath' in audio ? audio.wavPath : null,
    recordingId: take?.recordingId ?? crypto.randomUUID(),
    ownerId: take?.ownerId ?? useAuthStore.getState().user?.id ?? null,
    language: take?.language ?? useLanguageStore.getState().language,
    segments: take ? [...take.segments] : [...store().segments],
    durationSeconds: take?.durationSeconds ?? 0,
    attachments: take ? [...take.attachments] : [...store().sessionAttachments],
    untranscribed: take?.untranscribed ?? [],
    journal: take?.journal ?? null,
  };
}

/**
 * Saves one snapshot: the take is written to this computer and parked before any request goes out
 * (the organisation's policy lookup included), so a stalled network, a quit mid-request or an
 * ended session leaves it for the queue; then the deliverer takes the parked entry to the service
 * at once. With `parkOnly`, or when the take's user is not signed in, nothing is sent: the queue
 * brings it to the service later.
 */
export async function runSaveJob(
  snapshot: SaveSnapshot,
  options: { parkOnly?: boolean; onWritten?: () => void } = {},
): Promise<SaveJobResult> {
  if (!snapshot.wav && !snapshot.wavPath) return 'saved';
  const job = await openSaveJob(snapshot, options.parkOnly === true);
  // Delivered at once, the take is parked only on its way: Home does not count it as waiting.
  const pending = usePendingSyncStore.getState();
  if (!job.parkOnly) pending.deliveryStarted(job.id);
  try {
    return await parkAndDeliver(job, options);
  } finally {
    pending.deliveryEnded(job.id);
  }
}

async function parkAndDeliver(job: SaveJob, options: { onWritten?: () => void }): Promise<SaveJobResult> {
  const { snapshot } = job;
  try {
    await parkTake(job, await writeLocalCopy(job));
  } catch (error) {
    throw new TakeNotWrittenError(error);
  }
  // From here on the take is on disk: the page lets its copy go before the requests.
  letAudioGo(job);
  if (job.parkOnly) return leftForTheQueue(job);
  options.onWritten?.();
  const delivery = await deliverParked(job.id);
  switch (delivery.outcome) {
    case 'delivered':
    case 'gone':
      if (delivery.outcome === 'delivered' && delivery.fellBack) void notifyKeptOnThisComputer(snapshot.title, delivery.fellBack);
      return 'saved';
    case 'waiting':
      return leftForTheQueue(job);
    case 'kept':
      console.warn(`[recording] cloud upload refused for ${job.id}; kept for the organisation's storage:`, loggableError(delivery.error));
      void notifyKeptOnThisComputer(snapshot.title, delivery.reason, snapshot.recordingId);
      return 'kept';
    case 'refused':
      // The files stay in the folder, neither registered nor queued; the user is told where.
      throw new Error(await withKeptFolder(errorText(delivery.error, SAVE_FALLBACK), delivery.audioPath), { cause: delivery.error });
  }
}

/** The foreground save of the quit flow: true when saved or parked. */
export async function save(
  controller: RecordingController,
  title: string,
  tags: string[] = [],
  destinationOverride?: SaveDestination | null,
): Promise<boolean> {
  store().exitSaveStarted();
  try {
    const snapshot = snapshotSave(controller, title, tags, destinationOverride);
    void notifySaveStarted(false, snapshot.recordingId);
    // The quit flow has no time to transcribe what is left: the next start does, before it sends the take.
    const result = await runSaveJob(snapshot, { parkOnly: (snapshot.untranscribed?.length ?? 0) > 0 });
    controller.release();
    if (result === 'deferred') void notifyParked(title, snapshot.ownerId, snapshot.recordingId);
    return true;
  } catch (error) {
    console.error('[recording] save failed:', loggableError(error));
    store().exitSaveFailed(errorText(error, SAVE_FALLBACK));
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
  startBackgroundSave(controller, snapshotSave(controller, title, tags, destinationOverride));
}

/** The floating bar's Stop: the take ends and is saved at once under its default name. */
export async function stopAndSave(controller: RecordingController): Promise<void> {
  const finished = await controller.finishCapture();
  if (finished) startBackgroundSave(controller, saveOf(finished, defaultRecordingTitle()));
}

function startBackgroundSave(controller: RecordingController, snapshot: SaveSnapshot): void {
  controller.release();
  void notifySaveStarted(true, snapshot.recordingId);
  runInBackground(snapshot);
}

function runInBackground(snapshot: SaveSnapshot): void {
  const { title, recordingId } = snapshot;
  let written!: () => void;
  const onDisk = new Promise<void>((resolve) => (written = resolve));
  writingSaves.add(onDisk);
  void onDisk.then(() => writingSaves.delete(onDisk));
  const job = (async () => {
    try {
      const result = await runSaveJob(snapshot, { onWritten: written });
      if (result === 'deferred') {
        await notifyParked(title, snapshot.ownerId, recordingId);
        void runPendingSync();
      } else if (result === 'saved') {
        await notifySaved(title, recordingId);
      }
    } catch (error) {
      console.error('[recording] background save failed:', loggableError(error));
      // A take that never reached the disk is all in this snapshot: it stays for another try.
      const retry = error instanceof TakeNotWrittenError ? keepUnwritten(snapshot) : undefined;
      store().setSaveFailure({ recordingName: title, message: errorText(error, SAVE_FALLBACK), ...(retry ? { retry } : {}) });
      await notifySaveFailed(title, recordingId);
    }
  })();
  quitWaitsFor(job);
  void job.finally(() => {
    written();
    // The take's audio is unreachable now; nothing on Home allocates enough to have it collected.
    void collectGarbage();
  });
}

// Takes whose save could not write them to this computer, by recording id: each is held in
// memory, with its journal on disk, until it is saved again or the program quits.
const unwritten = new Map<string, SaveSnapshot>();

function keepUnwritten(snapshot: SaveSnapshot): () => void {
  unwritten.set(snapshot.recordingId, snapshot);
  return () => {
    if (!unwritten.delete(snapshot.recordingId)) return;
    store().setSaveFailure(null);
    runInBackground(snapshot);
  };
}

// The quit flow tries each unwritten take once more; one that fails again is left to its journal,
// which the next start recovers.
async function parkUnwrittenForExit(): Promise<void> {
  for (const [id, snapshot] of [...unwritten]) {
    unwritten.delete(id);
    try {
      await runSaveJob(snapshot, { parkOnly: true });
    } catch (error) {
      console.error('[recording] an unsaved recording could not be written at quit; its journal is kept for the next start:', loggableError(error));
    }
  }
}

// Background saves that have not yet written and parked their take.
const writingSaves = new Set<Promise<void>>();

/** Waits until every background save under way has its take on disk and parked (or has ended). */
export async function backgroundSavesWritten(): Promise<void> {
  while (writingSaves.size > 0) await Promise.all([...writingSaves]);
}

/** Until every save (and discard) under way has ended. */
export const flushPendingSaves = workForTheQuitSettled;

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function parkWhileProcessing(controller: RecordingController): Promise<void> {
  const take = controller.unfinishedSnapshot();
  if (!take) return;
  const snapshot = saveOf(take, defaultRecordingTitle());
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
      await flushPendingSaves();
      await parkUnwrittenForExit();
      await deliveriesSettled();
      return;
    }
    await controller.saveForExit();
    // Filling the gaps can take minutes: the audio and the text so far are written and parked
    // first, and the full save below replaces them if it finishes in time.
    if (status() === 'stopping') await parkWhileProcessing(controller);
    while (status() === 'stopping' || status() === 'finalizing') await wait(EXIT_POLL_MS);
    if (status() === 'reviewing') await save(controller, defaultRecordingTitle(), []);
    await flushPendingSaves();
    await parkUnwrittenForExit();
    // A delivery's last steps (the summary, the photos) are part of the save: what the quit
    // flow's bound cuts off resumes at the next start.
    await deliveriesSettled();
  } catch (error) {
    console.error('[recording] saveForExit failed — exiting anyway:', loggableError(error));
  }
}
