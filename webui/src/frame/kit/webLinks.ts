import { openUrl } from '../../native/opener';

/** The address when it parses as an http or https URL; anything else (javascript:, file:, a bare word) gives none. */
export function webAddressOf(address: unknown): string | null {
  if (typeof address !== 'string' || address === '') return null;
  try {
    const url = new URL(address);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

/**
 * Opens a link from content the service sent in the system browser, never inside the web view;
 * an address that is not http or https does nothing.
 */
export function openWebLink(address: unknown): void {
  const url = webAddressOf(address);
  if (url === null) return;
  openUrl(url).catch((error: unknown) => console.warn('[opener] could not open the link:', error));
}
