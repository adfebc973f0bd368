import { create } from 'zustand';
import { settingsStore } from '../../../../shared/session/settingsStore';
import { DEFAULT_SAVE_DESTINATION, STORAGE_PREFERENCE_KEY, type SaveDestination } from '../saveDestination';

interface StoragePreferenceState {
  preference: SaveDestination;
  hydrated: boolean;
  hydrate: () => Promise<void>;
  setPreference: (destination: SaveDestination) => Promise<void>;
}

/** The user's default save destination, kept under "storagePreference". */
export const useStoragePreferenceStore = create<StoragePreferenceState>()((set) => ({
  preference: DEFAULT_SAVE_DESTINATION,
  hydrated: false,

  // A failed read rejects and leaves the store unhydrated on "local".
  async hydrate() {
    const stored = await settingsStore.get<SaveDestination>(STORAGE_PREFERENCE_KEY);
    set({ preference: stored ?? DEFAULT_SAVE_DESTINATION, hydrated: true });
  },

  // The choice takes effect only once it is written.
  async setPreference(destination) {
    await settingsStore.set(STORAGE_PREFERENCE_KEY, destination);
    set({ preference: destination });
  },
}));
