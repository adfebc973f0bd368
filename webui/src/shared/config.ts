// Build settings. Defaults point at the stand-in service on loopback so a plain build runs against it.
const env = import.meta.env;

function setting(value: string | undefined, fallback: string): string {
  const trimmed = value?.trim();
  return trimmed ? trimmed : fallback;
}

/** Root of a site with blanks and one trailing "/" removed, so paths join with a leading "/". */
export function siteRoot(url: string): string {
  const trimmed = url.trim();
  return trimmed.endsWith('/') ? trimmed.slice(0, -1) : trimmed;
}

export const apiBaseUrl = setting(env.VITE_API_BASE_URL, 'http://127.0.0.1:8787/api');
export const webSiteUrl = siteRoot(setting(env.VITE_WEBSITE_URL, 'http://127.0.0.1:8787/site'));
export const webDashboardRoot = siteRoot(setting(env.VITE_DASHBOARD_URL, 'http://127.0.0.1:8787/dashboard'));
export const supportAddress = setting(env.VITE_SUPPORT_ADDRESS, 'support@zorpavello.test');
function hostList(value: string | undefined, fallback: string): string[] {
  return setting(value, fallback)
    .split(/[;,]/)
    .map((host) => host.trim().toLowerCase())
    .filter((host) => host !== '');
}

/**
 * The hosts of the shell's web-request allow-list. Its https hosts and domains, with the service's
 * own origin, are also where the service's answers may point the page (shared/kit/contentAddresses.ts).
 */
export const webRequestHosts = {
  /** Plain http, any port. */
  plain: hostList(env.VITE_ALLOWED_HOSTS, 'localhost;127.0.0.1'),
  /** https on the default port. */
  secure: hostList(env.VITE_HTTP_SECURE_HOSTS, 'dev.zorpavello.invalid;api.zorpavello.invalid;zorpavello.invalid'),
  /** https, any host under each domain. */
  secureDomains: hostList(
    env.VITE_HTTP_WILDCARD_DOMAINS,
    'objects.storage.invalid;tunnel-one.invalid;tunnel-two.invalid;work-docs.drive.invalid;short.drive.invalid;content.drive.invalid',
  ),
};

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The streaming address as the program uses it: audio and the key travel over TLS; plain "ws:"
 * stays only for a stand-in service on this computer.
 */
export function secureStreamingUrl(url: string): string {
  try {
    const parsed = new URL(url.trim());
    if (parsed.protocol === 'ws:' && !LOOPBACK_HOSTS.has(parsed.hostname)) parsed.protocol = 'wss:';
    return parsed.toString();
  } catch {
    return url.trim();
  }
}

export const streamingUrl = secureStreamingUrl(setting(env.VITE_STREAMING_URL, 'ws://127.0.0.1:8787/v1/listen'));
