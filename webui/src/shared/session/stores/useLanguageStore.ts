import { create } from 'zustand';
import { settingsStore } from '../settingsStore';
import { loggableError } from '../../kit/loggableError';

export const PREFERRED_LANGUAGE_PREFIX = 'preferredLanguage:';
export const LEGACY_LANGUAGE_KEY = 'preferredLanguage';
export const DEFAULT_LANGUAGE = 'english';

export function preferredLanguageKey(userId: string | number): string {
  return `${PREFERRED_LANGUAGE_PREFIX}${String(userId)}`;
}

interface LanguageState {
  language: string;
  userId: string | null;
  hydrated: boolean;
  hydrate: (userId: string | number | null | undefined) => Promise<void>;
  setLanguage: (name: string) => Promise<void>;
  reset: () => void;
}

const initial = { language: DEFAULT_LANGUAGE, userId: null, hydrated: false };

export const useLanguageStore = create<LanguageState>()((set, get) => ({
  ...initial,

  async hydrate(rawUserId) {
    const userId = rawUserId === null || rawUserId === undefined || rawUserId === '' ? null : String(rawUserId);
    set({ language: DEFAULT_LANGUAGE, userId, hydrated: userId === null });
    if (userId === null) return;
    try {
      // Both read at once: the first screen waits for this.
      const [legacy, stored] = await Promise.all([
        settingsStore.get(LEGACY_LANGUAGE_KEY),
        settingsStore.get<string | null>(preferredLanguageKey(userId)),
      ]);
      if (legacy !== undefined) await settingsStore.delete(LEGACY_LANGUAGE_KEY);
      // A newer hydrate or a reset owns the state now; this user's choice must not land there.
      if (get().userId === userId) set({ language: stored ?? DEFAULT_LANGUAGE, hydrated: true });
    } catch (error) {
      console.error('[language] failed to load preferred language:', loggableError(error));
      if (get().userId === userId) set({ hydrated: true });
    }
  },

  async setLanguage(name) {
    set({ language: name });
    const { userId } = get();
    if (userId === null) {
      console.warn('[language] no signed-in account; language kept for this session only');
      return;
    }
    try {
      await settingsStore.set(preferredLanguageKey(userId), name);
    } catch (error) {
      console.error('[language] failed to persist preferred language:', loggableError(error));
    }
  },

  reset() {
    set({ language: DEFAULT_LANGUAGE, userId: null, hydrated: true });
  },
}));

/** Tests only: back to the state of a freshly loaded page. */
export function resetLanguageStoreForTests(): void {
  useLanguageStore.setState(initial);
}
