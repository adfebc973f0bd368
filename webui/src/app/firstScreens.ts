// The main window's possible first screens and the provider around them, with the start that
// loads them. This module and its imports stay out of the UI library's chunk (the router and the
// DOM renderer), so that the page's first module asks for these chunks, and the UI library, at
// once, while the session is read.
import type { ReactNode } from 'react';
import { loggableError } from '../shared/kit/loggableError';
import { currentWindowLabel } from '../shared/native/core';
import { useAuthStore, whenSessionShowable, whenStoredSessionRead } from '../shared/session/stores/useAuthStore';
import { lazyScreen } from './lazyScreen';

/**
 * Opens the links the program was started with (moving the window to their screen) and listens
 * for later ones; resolves once the launch links are handled. Started once per window.
 */
export const startShareLinks = (): Promise<void> =>
  import('../features/sharing/share/shareLinks')
    .then(({ startShareLinkHandler }) => startShareLinkHandler())
    .catch((error) => console.error('[share] could not start the link handler:', loggableError(error)));

/** Where the guard sends a window without a session. */
export const SIGN_IN_PATH = '/login';

export const NavLayout = lazyScreen(() => import('./NavLayout'), (m) => m.NavLayout);
export const LoginScreen = lazyScreen(() => import('../features/auth/components/LoginScreen'), (m) => m.LoginScreen);
export const HomeScreen = lazyScreen(() => import('../features/home/components/HomeScreen'), (m) => m.HomeScreen);

// The query cache serves the main window's screens. The floating bar reads nothing from it, so
// it loads neither the cache nor the library behind it.
export const QueryCacheProvider = lazyScreen<typeof import('./QueryCacheProvider'), { children: ReactNode }>(
  () => import('./QueryCacheProvider'),
  (m) => m.QueryCacheProvider,
);

/**
 * The main window opens at "/", which shows Home in its layout or, signed out, the sign-in
 * screen. The sign-in screen's small chunk is asked for at once; Home's once the settings file
 * says there is a session, while the token is still being opened, and not otherwise, so that its
 * scripts do not hold up the sign-in screen's. Resolves once the first screen can be drawn
 * without waiting: its chunks in and the session read, which the screen waits for in any case,
 * or the keyring asking for its password, which the guard shows meanwhile.
 * Without a session the window is moved to the sign-in screen's address before the first
 * render, as the guard would move it after: the guard's redirect is another pass before the
 * first paint.
 */
export function preloadFirstScreen(): Promise<void> {
  if (currentWindowLabel() !== 'main') return Promise.resolve();
  const cache = QueryCacheProvider.preload().catch(() => undefined);
  // Before the first render: handled after it, a launch link's move would reset the sign-in form
  // the user may be filling in.
  const links = startShareLinks();
  const atHome = () => (window.location.hash.replace(/^#/, '') || '/') === '/';
  if (!atHome()) return Promise.all([cache, links]).then(() => undefined);
  const login = LoginScreen.preload().catch(() => undefined);
  const screens = whenStoredSessionRead().then(async (found) => {
    // A chunk that fails shows the error boundary when its screen renders.
    const chunks = found ? [NavLayout.preload(), HomeScreen.preload()] : [login];
    void useAuthStore.getState().hydrate();
    await Promise.allSettled([...chunks, whenSessionShowable(), links]);
    const { hydrated, token } = useAuthStore.getState();
    if (atHome() && hydrated && !token) window.history.replaceState(window.history.state, '', `#${SIGN_IN_PATH}`);
  });
  return Promise.all([cache, screens]).then(() => undefined);
}
