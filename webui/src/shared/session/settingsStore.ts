import { load, type Store } from '../native/store';

export const SETTINGS_FILE = 'pelvarn-desktop.json';

let opening: Promise<Store> | null = null;

/** The window's one open of the settings file; callers during the open share it, a failed open is retried next time. */
export function openSettingsFile(): Promise<Store> {
  if (!opening) {
    const pending = load(SETTINGS_FILE, { autoSave: true });
    opening = pending;
    pending.catch(() => {
      if (opening === pending) opening = null;
    });
  }
  return opening;
}

// Keys that list what is kept on this computer (parked recordings, unsaved takes): a new file
// started in place of an unreadable one takes them over from the old one's last copy.
const carriedKeys = new Set<string>();
export function carryWhenReplaced(key: string): void {
  carriedKeys.add(key);
}

/**
 * The open of the settings file for a sign-in: an unreadable file is set aside (kept as ".bad")
 * and a new one started, so signing in can always store its session.
 */
export async function openSettingsFileForSignIn(): Promise<Store> {
  try {
    return await openSettingsFile();
  } catch (error) {
    console.error('[settings] the settings file cannot be read; keeping it as .bad and starting a new one:', error);
    const replacing = load(SETTINGS_FILE, { autoSave: true, replaceUnreadable: true, carryKeys: [...carriedKeys] });
    opening = replacing;
    replacing.catch(() => {
      if (opening === replacing) opening = null;
    });
    return replacing;
  }
}

export const settingsStore = {
  /** undefined when the key is absent; a stored null comes back as null. */
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const store = await openSettingsFile();
    return store.get<T>(key);
  },
  async set(key: string, value: unknown): Promise<void> {
    const store = await openSettingsFile();
    await store.set(key, value);
  },
  async delete(key: string): Promise<void> {
    const store = await openSettingsFile();
    await store.delete(key);
  },
};

/** Tests only: forget the cached open so each test opens its own file. */
export function resetSettingsFileForTests(): void {
  opening = null;
}
