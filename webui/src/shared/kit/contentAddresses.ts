import { apiBaseUrl, webRequestHosts } from '../config';

const serviceOrigin = (() => {
  try {
    return new URL(apiBaseUrl).origin;
  } catch {
    return null;
  }
})();

function parsed(address: string): URL | null {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

/** Whether `url` lies on the service's own origin (scheme, host and port). */
export function isServiceOrigin(url: string): boolean {
  return serviceOrigin !== null && parsed(url)?.origin === serviceOrigin;
}

/**
 * Whether an address an answer of the service names is one the page may fetch from: the
 * service's own origin, or over https on the default port one of the product's hosts or a host
 * under a storage domain of the allow-list. This computer as such is not in it: the stand-in
 * service on loopback is because it is the configured service, and no other port of its host is.
 * The shell's content security policy names the same places (shell/manifest/permissions.cpp).
 */
export function isServiceReach(url: URL): boolean {
  if (serviceOrigin !== null && url.origin === serviceOrigin) return true;
  if (url.protocol !== 'https:' || url.port !== '') return false;
  const host = url.hostname.toLowerCase();
  return webRequestHosts.secure.includes(host) || webRequestHosts.secureDomains.some((domain) => host.endsWith(`.${domain}`));
}

/**
 * The address when the page's content security policy lets a picture load from it (the app's own
 * files, data:, blob:, the service's reach); anything else gives none, so that content from the
 * service never makes the page fetch from a host of its choosing.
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
  const allowed = url.protocol === 'data:' || url.protocol === 'blob:' || own || isServiceReach(url);
  return allowed ? url.href : null;
}
