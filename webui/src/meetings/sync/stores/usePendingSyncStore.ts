import { create } from 'zustand';
import type { PendingSyncEntry } from '../pendingSyncEntry';

interface PendingSyncState {
  /** The signed-in user's parked recordings, in stored order (newest first). */
  entries: PendingSyncEntry[];
  syncing: boolean;
  entriesChanged: (entries: PendingSyncEntry[]) => void;
  syncStarted: () => void;
  syncEnded: () => void;
}

export const usePendingSyncStore = create<PendingSyncState>()((set) => ({
  entries: [],
  syncing: false,
  entriesChanged: (entries) => set({ entries }),
  syncStarted: () => set({ syncing: true }),
  syncEnded: () => set({ syncing: false }),
}));
