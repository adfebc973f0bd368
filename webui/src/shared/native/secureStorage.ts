// Sealing short secrets (the session token) with a key the system keeps for the user, so they are
// never stored in the clear.
import { invoke } from './core';

// Resolves with an opaque text that only open() on this machine and account turns back.
export function seal(text: string): Promise<string> {
  return invoke('secure_storage.seal', { text });
}
export function open(sealed: string): Promise<string> {
  return invoke('secure_storage.open', { sealed });
}
export function isAvailable(): Promise<boolean> {
  return invoke('secure_storage.is_available');
}
