import { isAvailable, open, seal } from '../../native/secureStorage';

/** How the settings file holds the session token: sealed by the system's safe storage, never in the clear. */
export interface SealedToken {
  sealed: string;
}

/**
 * The keyring holds this computer's key but gives it to nobody now: its unlock prompt is waiting
 * or was dismissed. What the key sealed is still good for a later run.
 */
export class KeyringLockedError extends Error {
  constructor() {
    super('the keyring is locked');
    this.name = 'KeyringLockedError';
  }
}

export function isKeyringLocked(error: unknown): boolean {
  return error === 'locked' || error === 'dismissed';
}

let warnedMemoryOnly = false;

function warnMemoryOnly(): void {
  if (warnedMemoryOnly) return;
  warnedMemoryOnly = true;
  console.warn('[auth] safe storage is unavailable; the session is kept in memory only and ends with this window');
}

export function isSealedToken(value: unknown): value is SealedToken {
  return (
    value !== null && typeof value === 'object' && typeof (value as { sealed?: unknown }).sealed === 'string'
  );
}

/**
 * The token sealed for the settings file, or null when this machine offers no safe storage.
 * Rejects with KeyringLockedError when the keyring holds the key but does not give it.
 */
export async function sealToken(token: string): Promise<SealedToken | null> {
  try {
    if (!(await isAvailable())) {
      warnMemoryOnly();
      return null;
    }
    return { sealed: await seal(token) };
  } catch (error) {
    if (isKeyringLocked(error)) throw new KeyringLockedError();
    // The error text could echo what was being sealed; say only that sealing failed.
    warnMemoryOnly();
    return null;
  }
}

/** Rejects with KeyringLockedError when the keyring holds the key but does not give it (now). */
export function openToken(stored: SealedToken, options?: { prompt?: boolean }): Promise<string> {
  return open(stored.sealed, options).catch((error: unknown) => {
    throw isKeyringLocked(error) ? new KeyringLockedError() : error;
  });
}

/** Tests only. */
export function resetTokenVaultForTests(): void {
  warnedMemoryOnly = false;
}
