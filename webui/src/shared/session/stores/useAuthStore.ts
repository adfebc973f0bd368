import { create } from 'zustand';
import { openSettingsFileForSignIn, settingsStore } from '../settingsStore';
import type { User } from '../types';
import { isSealedToken, KeyringLockedError, openToken, sealToken, type SealedToken } from '../utils/tokenVault';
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
  /** The stored token waits for the keyring's unlock prompt: the window is drawn meanwhile. */
  waitingForKeyring: boolean;
  hydrate: () => Promise<void>;
  login: (token: string, user: User) => Promise<void>;
  logout: () => Promise<void>;
  refreshUser: () => Promise<void>;
  updateUser: (fields: Partial<User>) => Promise<void>;
}

// Whether this session's token and user are in the settings file. Without safe storage they
// live in memory only, and nothing of the session is written.
let sessionInFile = false;
// The settings file holds a session that the locked keyring kept from this run. It stays as it
// is for a later start; a sign-in now lives in memory only.
let storedSessionKept = false;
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

/**
 * Resolves once the window can draw its first screen: the stored session restored, or its token
 * waiting for the keyring's unlock prompt (the guard says so meanwhile).
 */
export function whenSessionShowable(): Promise<void> {
  const showable = (state: AuthState) => state.hydrated || state.waitingForKeyring;
  return new Promise((resolve) => {
    if (showable(useAuthStore.getState())) return resolve();
    const stop = useAuthStore.subscribe((state) => {
      if (!showable(state)) return;
      stop();
      resolve();
    });
  });
}

async function openStoredToken(stored: SealedToken, set: (state: Partial<AuthState>) => void): Promise<string | null> {
  try {
    const token = await openToken(stored, { prompt: false }).catch((error: unknown) => {
      if (!(error instanceof KeyringLockedError)) throw error;
      set({ waitingForKeyring: true });
      return openToken(stored);
    });
    sessionInFile = true;
    return token;
  } catch (error) {
    if (!(error instanceof KeyringLockedError)) throw error;
    storedSessionKept = true;
    console.warn('[auth] the keyring stayed locked: signed out for this run; the stored session is kept for the next start');
    return null;
  }
}

async function restoreToken(stored: unknown, set: (state: Partial<AuthState>) => void): Promise<string | null> {
  if (isSealedToken(stored)) return openStoredToken(stored, set);
  if (typeof stored === 'string' && stored !== '') {
    // A token an older version kept in the clear: seal it now, or drop it from the file.
    let sealed: SealedToken | null;
    try {
      sealed = await sealToken(stored);
    } catch (error) {
      if (!(error instanceof KeyringLockedError)) throw error;
      // Sealed at a start that has the key; until then it stays as it is.
      sessionInFile = false;
      return stored;
    }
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
    [token] = await Promise.all([restoreToken(storedToken, set), useLanguageStore.getState().hydrate(user?.id)]);
    if (storedSessionKept) {
      user = null;
      await useLanguageStore.getState().hydrate(null);
    }
  } catch (error) {
    // A session that cannot be restored must not leave the window blank: start signed out.
    console.error('[auth] could not restore the stored session; starting signed out:', loggableError(error));
    token = null;
    user = null;
    sessionInFile = false;
    storedSessionFound(false);
    await useLanguageStore.getState().hydrate(null);
  }
  set({ token, user, hydrated: true, waitingForKeyring: false });
}

export const useAuthStore = create<AuthState>()((set, get) => ({
  token: null,
  user: null,
  hydrated: false,
  waitingForKeyring: false,

  // One read per page: the entry starts it before the root is evaluated; the root's mount joins it.
  hydrate() {
    return (hydrating ??= readStoredSession(set));
  },

  async login(token, user) {
    await openSettingsFileForSignIn();
    let sealed: SealedToken | null = null;
    let keyringLocked = false;
    try {
      sealed = await sealToken(token);
    } catch (error) {
      if (!(error instanceof KeyringLockedError)) throw error;
      keyringLocked = true;
    }
    if (sealed) {
      await Promise.all([settingsStore.set(TOKEN_KEY, sealed), settingsStore.set(USER_KEY, user)]);
    } else if (!keyringLocked) {
      // No earlier session may come back at the next start in place of this one.
      await Promise.all([settingsStore.delete(TOKEN_KEY), settingsStore.delete(USER_KEY)]);
    }
    // A locked keyring leaves the file as it is: what it holds was sealed with the keyring's key,
    // and a later start with the keyring unlocked opens it again.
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
  storedSessionKept = false;
  loggingOut = null;
  hydrating = null;
  storedSession = new Promise<boolean>((resolve) => {
    storedSessionFound = resolve;
  });
  useAuthStore.setState({ token: null, user: null, hydrated: false, waitingForKeyring: false });
}
