// Sealing short secrets (the session token) with a key the system keeps for the user, so they are
// never stored in the clear.
import { invoke } from './core';

// Resolves with an opaque text that only open() on this machine and account turns back.
export function seal(text: string): Promise<string> {
  return invoke('secure_storage.seal', { text });
}
/**
 * With `prompt: false` a locked keyring rejects at once with "locked" instead of showing its
 * unlock prompt. A keyring that holds the key but gives it to nobody this run rejects with
 * "locked" or "dismissed" (its prompt dismissed); with no keyring at all, "unavailable".
 */
export function open(sealed: string, { prompt = true }: { prompt?: boolean } = {}): Promise<string> {
  return invoke('secure_storage.open', { sealed, prompt });
}
export function isAvailable(): Promise<boolean> {
  return invoke('secure_storage.is_available');
}
