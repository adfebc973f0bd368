// The recordings on their way to the service, kept in the settings file so they survive a quit.
// Runs in the main window only.
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { carryWhenReplaced, settingsStore } from '../../../shared/session/settingsStore';
import { dirname } from '../../../shared/native/path';
import type { RecordingRecord } from '../../library/records/records';
import type { PendingSyncEntry } from './parkedEntry';
import { usePendingSyncStore } from './stores/usePendingSyncStore';

export const PENDING_SYNC_KEY = 'pendingRecordingSync';
carryWhenReplaced(PENDING_SYNC_KEY);

export const signedInUserId = (): string | null => {
  const user = useAuthStore.getState().user;
  return user ? String(user.id) : null;
};

export async function readPendingEntries(): Promise<PendingSyncEntry[]> {
  const stored = await settingsStore.get(PENDING_SYNC_KEY);
  return Array.isArray(stored) ? (stored as PendingSyncEntry[]) : [];
}

export async function readPendingEntry(id: string): Promise<PendingSyncEntry | undefined> {
  return (await readPendingEntries()).find((entry) => entry.id === id);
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
export function changeQueue(change: (entries: PendingSyncEntry[]) => PendingSyncEntry[]): Promise<void> {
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

/** Overlays the fields; a field given as undefined is removed. */
export function updatePendingEntry(id: string, fields: Partial<PendingSyncEntry>): Promise<void> {
  return changeQueue((entries) =>
    entries.map((e) => (e.id === id ? (JSON.parse(JSON.stringify({ ...e, ...fields })) as PendingSyncEntry) : e)),
  );
}

/** The signed-in user's recording that waits to reach the service. */
export function findPendingEntry(id: string): PendingSyncEntry | undefined {
  return usePendingSyncStore.getState().entries.find((entry) => entry.id === id);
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

/** A refusal's message with where the refused recording's files stay on this computer. */
export async function withKeptFolder(message: string, audioPath: string): Promise<string> {
  const folder = await dirname(audioPath).catch(() => audioPath);
  return `${message} The recording's files are kept on this computer in ${folder}.`;
}

/** Tests only. */
export function resetQueueForTests(): void {
  queueTail = Promise.resolve();
  usePendingSyncStore.setState({ entries: [], finishing: [], syncing: false, delivering: [] });
}
