import { create } from 'zustand';
import type { PendingSyncEntry } from '../parkedEntry';

interface PendingSyncState {
  /** The signed-in user's recordings that wait to reach the service, in stored order (newest first). */
  entries: PendingSyncEntry[];
  /** The signed-in user's recordings the service has, whose delivery still has steps left. */
  finishing: string[];
  syncing: boolean;
  /** The recordings whose delivery is under way: a save's own first try is no wait for a sync. */
  delivering: string[];
  entriesChanged: (entries: PendingSyncEntry[]) => void;
  syncStarted: () => void;
  syncEnded: () => void;
  deliveryStarted: (id: string) => void;
  deliveryEnded: (id: string) => void;
}

export const usePendingSyncStore = create<PendingSyncState>()((set) => ({
  entries: [],
  finishing: [],
  syncing: false,
  delivering: [],
  entriesChanged: (all) =>
    set({ entries: all.filter((entry) => !entry.delivered), finishing: all.filter((entry) => entry.delivered).map((entry) => entry.id) }),
  syncStarted: () => set({ syncing: true }),
  syncEnded: () => set({ syncing: false }),
  deliveryStarted: (id) => set((state) => ({ delivering: [...state.delivering.filter((each) => each !== id), id] })),
  deliveryEnded: (id) => set((state) => ({ delivering: state.delivering.filter((each) => each !== id) })),
}));

/**
 * The recordings Home counts as waiting to sync: during a sync run all of them, else those that
 * are not being delivered right now, so a save that reaches the service at once never shows as one.
 */
export const waitingToSync = (state: Pick<PendingSyncState, 'entries' | 'syncing' | 'delivering'>): number =>
  state.syncing ? state.entries.length : state.entries.filter((entry) => !state.delivering.includes(entry.id)).length;
