import { create } from 'zustand';
import type { PendingSyncEntry } from '../parkedEntry';

interface PendingSyncState {
  /** The signed-in user's recordings that wait to reach the service, in stored order (newest first). */
  entries: PendingSyncEntry[];
  /** The signed-in user's recordings the service has, whose delivery still has steps left. */
  finishing: string[];
  syncing: boolean;
  entriesChanged: (entries: PendingSyncEntry[]) => void;
  syncStarted: () => void;
  syncEnded: () => void;
}

export const usePendingSyncStore = create<PendingSyncState>()((set) => ({
  entries: [],
  finishing: [],
  syncing: false,
  entriesChanged: (all) =>
    set({ entries: all.filter((entry) => !entry.delivered), finishing: all.filter((entry) => entry.delivered).map((entry) => entry.id) }),
  syncStarted: () => set({ syncing: true }),
  syncEnded: () => set({ syncing: false }),
}));
