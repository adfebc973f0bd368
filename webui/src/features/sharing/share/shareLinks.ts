import { getCurrent, onOpenUrl } from '../../../shared/native/deepLink';
import { getCurrentWindow } from '../../../shared/native/window';
import { loggableError } from '../../../shared/kit/loggableError';
import { isDotSegment } from '../../../shared/session/api/servicePath';
import { registerBeforeSignOut } from '../../../shared/session/beforeSignOut';

/** A share link: either scheme, "://share/", then the token up to the first "/", "?" or "#". */
export const SHARE_LINK_PATTERN = /^(?:pelvarnapp|zorpavello):\/\/share\/([^/?#]+)/i;

// In memory only: a share link waits here for the next login, or until the session ends.
let pendingShareToken: string | null = null;
let started = false;

/**
 * The share token of a link, or null; throws URIError on a malformed percent escape, and on a
 * token that no route can carry (a lone surrogate), so that its whole batch is dropped.
 */
export function shareTokenFromUrl(url: string): string | null {
  const match = SHARE_LINK_PATTERN.exec(url);
  if (!match) return null;
  const token = decodeURIComponent(match[1]);
  sharedRecordingPath(token);
  return token;
}

export function rememberShareToken(token: string): void {
  pendingShareToken = token;
}

export function takePendingShareToken(): string | null {
  const token = pendingShareToken;
  pendingShareToken = null;
  return token;
}

/** The token as one path segment: "." and ".." are encoded too, or the router would resolve them away. */
export function sharedRecordingPath(token: string): string {
  const segment = encodeURIComponent(token);
  return `/shared/${isDotSegment(token) ? segment.replaceAll('.', '%2E') : segment}`;
}

function handleBatch(urls: unknown): void {
  if (!Array.isArray(urls)) return;
  let token: string | null = null;
  try {
    for (const url of urls) {
      const found = typeof url === 'string' ? shareTokenFromUrl(url) : null;
      token ??= found;
    }
  } catch (error) {
    console.warn('[share] ignored a share link with a malformed token:', loggableError(error));
    return;
  }
  if (token === null) return;
  const main = getCurrentWindow();
  main
    .show()
    .then(() => main.setFocus())
    .catch(() => {});
  rememberShareToken(token);
  window.location.hash = sharedRecordingPath(token);
}

/**
 * Main window only: opens share links the program was started with and those that arrive later.
 * A link still waiting when the session ends is forgotten: it was opened for the user who leaves,
 * not for whoever signs in next. Resolves once the links the program was started with have moved
 * the window.
 */
export function startShareLinkHandler(): Promise<void> {
  if (started) return Promise.resolve();
  started = true;
  registerBeforeSignOut(() => {
    pendingShareToken = null;
  });
  const launched = getCurrent()
    .then(handleBatch)
    .catch(() => {});
  onOpenUrl(handleBatch).catch((error) => console.error('[share] could not listen for links:', loggableError(error)));
  return launched;
}

/** Tests only: a freshly loaded window. */
export function resetShareLinksForTests(): void {
  pendingShareToken = null;
  started = false;
}
