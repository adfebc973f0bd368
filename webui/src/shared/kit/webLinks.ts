import { openUrl } from '../native/opener';
import { loggableError } from './loggableError';

function addressOf(address: unknown, protocols: readonly string[]): string | null {
  if (typeof address !== 'string' || address === '') return null;
  try {
    const url = new URL(address);
    return protocols.includes(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

/** The address when it parses as an http or https URL; anything else (javascript:, file:, a bare word) gives none. */
export function webAddressOf(address: unknown): string | null {
  return addressOf(address, ['http:', 'https:']);
}

/** The address when it is a mailto: link. */
export function mailAddressOf(address: unknown): string | null {
  return addressOf(address, ['mailto:']);
}

function openOutside(url: string | null): void {
  if (url === null) return;
  openUrl(url).catch((error: unknown) => console.warn('[opener] could not open the link:', loggableError(error)));
}

/**
 * Opens a link from content the service sent in the system browser, never inside the web view;
 * an address that is not http or https does nothing.
 */
export function openWebLink(address: unknown): void {
  openOutside(webAddressOf(address));
}

/** Hands a mailto: link to the system's mail client; any other address does nothing. */
export function openMailLink(address: unknown): void {
  openOutside(mailAddressOf(address));
}
