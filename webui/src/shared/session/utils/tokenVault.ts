import { isAvailable, open, seal } from '../../native/secureStorage';

/** How the settings file holds the session token: sealed by the system's safe storage, never in the clear. */
export interface SealedToken {
  sealed: string;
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

/** The token sealed for the settings file, or null when this machine offers no safe storage. */
export async function sealToken(token: string): Promise<SealedToken | null> {
  try {
    if (!(await isAvailable())) {
      warnMemoryOnly();
      return null;
    }
    return { sealed: await seal(token) };
  } catch {
    // The error text could echo what was being sealed; say only that sealing failed.
    warnMemoryOnly();
    return null;
  }
}

export function openToken(stored: SealedToken): Promise<string> {
  return open(stored.sealed);
}

/** Tests only. */
export function resetTokenVaultForTests(): void {
  warnedMemoryOnly = false;
}
