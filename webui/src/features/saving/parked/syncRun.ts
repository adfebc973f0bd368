// The queue's runs: every parked recording of the signed-in user goes through the deliverer,
// oldest first, whenever the window comes online, every minute while any waits, and when a user
// signs in. Runs in the main window only.
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { sendNotification } from '../../../shared/native/notification';
import { loggableError } from '../../library/recordings/utils/loggableError';
import { useRecordingStore } from '../../take/recording/stores/useRecordingStore';
import { deliverParked, refusedSinceStart, resetDeliveriesForTests } from './deliver';
import { readPendingEntries, readPendingEntry, refreshPendingSyncStore, resetQueueForTests, signedInUserId, updatePendingEntry, withKeptFolder } from './parkedQueue';
import { usePendingSyncStore } from './stores/usePendingSyncStore';
import { invalidateRecordingQueries } from './utils/invalidateRecordingQueries';
import { isServiceOutage, retryAfterMs } from './utils/failureKinds';

export const SYNC_INTERVAL_MS = 60_000;

const LOG = '[pendingSync]';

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

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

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

async function syncPendingEntries(): Promise<void> {
  const { token, user } = useAuthStore.getState();
  if (!token || !user) return;
  const userId = String(user.id);
  const sameSession = () => useAuthStore.getState().token === token && signedInUserId() === userId;
  const stored = await readPendingEntries();
  await refreshPendingSyncStore(stored);
  const mine = stored.filter((entry) => String(entry.userId) === userId);
  if (mine.length === 0) return;

  usePendingSyncStore.getState().syncStarted();
  let synced = 0;
  try {
    for (const started of mine.reverse()) {
      if (!sameSession()) {
        console.warn(`${LOG} the session changed; the rest of the run waits for its user's next sign-in`);
        break;
      }
      if (waiting(started.id) || refusedSinceStart(started.id)) continue;
      // Deleted or finished elsewhere since the run began: nothing left to bring.
      const entry = await readPendingEntry(started.id);
      if (!entry) continue;
      const delivery = await deliverParked(entry.id);
      if (delivery.outcome === 'delivered') {
        if (!entry.delivered) synced++;
        if (delivery.complete) backoff.delete(entry.id);
        continue;
      }
      if (delivery.outcome === 'gone') continue;
      if (delivery.outcome === 'waiting' && delivery.sessionEnded) {
        // Signed out, not refused: every entry stays as it is for its user's next sign-in.
        console.warn(`${LOG} the session ended; ${entry.id} and the rest wait for the next sign-in`);
        break;
      }
      if (delivery.outcome === 'kept') {
        console.warn(`${LOG} cloud upload refused for ${entry.id}; kept for the organisation's storage:`, loggableError(delivery.error));
        backOff(entry.id, delivery.error);
        continue;
      }
      if (delivery.outcome === 'waiting') {
        await updatePendingEntry(entry.id, { attempts: (entry.attempts ?? 0) + 1 });
        console.warn(`${LOG} ${entry.id} still unreachable:`, loggableError(delivery.error));
        // An outage answer can be about this entry alone (a gateway timing out a large
        // upload); only a service that does not answer at all holds back the rest.
        if (isServiceOutage(delivery.error)) {
          backOff(entry.id, delivery.error);
          continue;
        }
        break;
      }
      console.error(`${LOG} backend rejected ${entry.id}:`, loggableError(delivery.error));
      useRecordingStore.getState().setSaveFailure({
        recordingName: entry.title,
        message: await withKeptFolder(messageOf(delivery.error), delivery.audioPath),
      });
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
    const { entries, finishing } = usePendingSyncStore.getState();
    if (entries.length > 0 || finishing.length > 0) attempt();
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

/** Tests only: stop the triggers and forget a run, its deliveries and the queue's order. */
export function resetPendingSyncForTests(): void {
  stopTriggers?.();
  stopTriggers = null;
  running = null;
  backoff.clear();
  resetDeliveriesForTests();
  resetQueueForTests();
}
