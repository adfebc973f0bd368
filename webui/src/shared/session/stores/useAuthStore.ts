import { create } from 'zustand';
import { openSettingsFileForSignIn, settingsStore } from '../settingsStore';
import type { User } from '../types';
import { isSealedToken, openToken, sealToken } from '../utils/tokenVault';
import { runBeforeSignOut, runSignOutResets } from '../beforeSignOut';
import { useLanguageStore } from './useLanguageStore';
import { loggableError } from '../../kit/loggableError';

const TOKEN_KEY = 'token';
const USER_KEY = 'user';

interface AuthState {
  token: string | null;
  user: User | null;
  /** Set once the stored session has been read at start; never cleared. */
  hydrated: boolean;
  hydrate: () => Promise<void>;
  login: (token: string, user: User) => Promise<void>;
  logout: () => Promise<void>;
  refreshUser: () => Promise<void>;
  updateUser: (fields: Partial<User>) => Promise<void>;
}

// Whether this session's token and user are in the settings file. Without safe storage they
// live in memory only, and nothing of the session is written.
let sessionInFile = false;
let loggingOut: Promise<void> | null = null;
let hydrating: Promise<void> | null = null;

// Whether the settings file holds a session, known as soon as the file is read, before the token
// is opened: the window's first screen can start loading then.
let storedSessionFound: (found: boolean) => void = () => {};
let storedSession = new Promise<boolean>((resolve) => {
  storedSessionFound = resolve;
});

/** Resolves, once the stored session has been read at start, with whether the file held one. */
export function whenStoredSessionRead(): Promise<boolean> {
  return storedSession;
}

async function restoreToken(stored: unknown): Promise<string | null> {
  if (isSealedToken(stored)) {
    sessionInFile = true;
    return openToken(stored);
  }
  if (typeof stored === 'string' && stored !== '') {
    // A token an older version kept in the clear: seal it now, or drop it from the file.
    const sealed = await sealToken(stored);
    if (sealed) {
      await settingsStore.set(TOKEN_KEY, sealed);
      sessionInFile = true;
    } else {
      await Promise.all([settingsStore.delete(TOKEN_KEY), settingsStore.delete(USER_KEY)]);
      sessionInFile = false;
    }
    return stored;
  }
  return null;
}

async function endSession(set: (state: Partial<AuthState>) => void): Promise<void> {
  // The query cache comes with the screens; a window without them loads it only here.
  const { queryClient } = await import('../queryClient');
  // Saves already under way finish writing and parking as this user first; a take still open
  // goes on and is kept by the recording store's reset (it is parked for its user at Save).
  await runBeforeSignOut();
  await Promise.all([settingsStore.delete(TOKEN_KEY), settingsStore.delete(USER_KEY)]);
  sessionInFile = false;
  set({ token: null, user: null });
  queryClient.clear();
  useLanguageStore.getState().reset();
  runSignOutResets();
}

async function readStoredSession(set: (state: Partial<AuthState>) => void): Promise<void> {
  let token: string | null;
  let user: User | null;
  try {
    const [storedToken, storedUser] = await Promise.all([
      settingsStore.get(TOKEN_KEY),
      settingsStore.get<User | null>(USER_KEY),
    ]);
    user = storedUser ?? null;
    storedSessionFound(isSealedToken(storedToken) || (typeof storedToken === 'string' && storedToken !== ''));
    // The user's language is read while the token is opened: the first screen waits for both.
    [token] = await Promise.all([restoreToken(storedToken), useLanguageStore.getState().hydrate(user?.id)]);
  } catch (error) {
    // A session that cannot be restored must not leave the window blank: start signed out.
    console.error('[auth] could not restore the stored session; starting signed out:', loggableError(error));
    token = null;
    user = null;
    sessionInFile = false;
    storedSessionFound(false);
    await useLanguageStore.getState().hydrate(null);
  }
  set({ token, user, hydrated: true });
}

export const useAuthStore = create<AuthState>()((set, get) => ({
  token: null,
  user: null,
  hydrated: false,

  // One read per page: the entry starts it before the root is evaluated; the root's mount joins it.
  hydrate() {
    return (hydrating ??= readStoredSession(set));
  },

  async login(token, user) {
    await openSettingsFileForSignIn();
    const sealed = await sealToken(token);
    if (sealed) {
      await Promise.all([settingsStore.set(TOKEN_KEY, sealed), settingsStore.set(USER_KEY, user)]);
    } else {
      // No earlier session may come back at the next start in place of this one.
      await Promise.all([settingsStore.delete(TOKEN_KEY), settingsStore.delete(USER_KEY)]);
    }
    sessionInFile = sealed !== null;
    await useLanguageStore.getState().hydrate(user.id);
    set({ token, user });
  },

  logout() {
    // Several 401 answers in a row share one logout.
    loggingOut ??= endSession(set).finally(() => {
      loggingOut = null;
    });
    return loggingOut;
  },

  async refreshUser() {
    const { token, user } = get();
    if (!token || !user) return;
    try {
      // The service client loads with the screens that need it; the floating bar never does.
      const { fetchUserData } = await import('../api/fetchUserData');
      const fields = await fetchUserData();
      // A refresh that outlives its session writes nothing.
      if (get().token !== token) return;
      const merged: User = { ...user, ...fields };
      if (sessionInFile) await settingsStore.set(USER_KEY, merged);
      if (get().token !== token) return;
      set({ user: merged });
    } catch (error) {
      console.warn('[auth] refreshUser failed (non-fatal):', loggableError(error));
    }
  },

  async updateUser(fields) {
    const { user } = get();
    if (!user) return;
    const merged: User = { ...user, ...fields };
    if (sessionInFile) await settingsStore.set(USER_KEY, merged);
    set({ user: merged });
  },
}));

/** Tests only: back to the state of a freshly loaded page. */
export function resetAuthStoreForTests(): void {
  sessionInFile = false;
  loggingOut = null;
  hydrating = null;
  storedSession = new Promise<boolean>((resolve) => {
    storedSessionFound = resolve;
  });
  useAuthStore.setState({ token: null, user: null, hydrated: false });
}
