import { webRequestHosts } from '../config';

function isAllowedHost(url: URL): boolean {
  const host = url.hostname.toLowerCase();
  if (url.protocol === 'http:') return webRequestHosts.plain.includes(host);
  if (url.protocol !== 'https:') return false;
  if (url.port === '' && webRequestHosts.secure.includes(host)) return true;
  return webRequestHosts.secureDomains.some((domain) => host.endsWith(`.${domain}`));
}

/**
 * The address when the page's content security policy lets a picture load from it (the app's own
 * files, data:, blob:, the hosts of the web-request allow-list); anything else gives none, so
 * that content from the service never makes the page fetch from a host of its choosing.
 */
export function allowedImageAddress(address: unknown): string | null {
  if (typeof address !== 'string' || address.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(address, window.location.href);
  } catch {
    return null;
  }
  // By scheme and host: the app's own scheme has no origin that URL can spell.
  const own = url.protocol === window.location.protocol && url.host === window.location.host;
  const allowed = url.protocol === 'data:' || url.protocol === 'blob:' || own || isAllowedHost(url);
  return allowed ? url.href : null;
}
