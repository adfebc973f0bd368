import { useEffect } from 'react';
import { matchPath, useLocation } from 'react-router';
import { focusScreenHeading, screenHeading } from '../shared/kit/screenFocus';

const PRODUCT = 'Zorpavello';

// Each route's screen by name, for the window's title.
const SCREEN_NAMES: readonly [pattern: string, name: string][] = [
  ['/floater', 'Floating Bar'],
  ['/login', 'Sign In'],
  ['/register', 'Create Account'],
  ['/', 'Home'],
  ['/settings', 'Settings'],
  ['/recording', 'Recording'],
  ['/account', 'Account'],
  ['/history', 'My Recordings'],
  ['/recordings/:id', 'Recording Details'],
  ['/shared/:token', 'Shared Recording'],
  ['/action-items', 'Action Items'],
  ['/about', 'About'],
  ['/faqs', 'FAQs'],
  ['/privacy-policy', 'Privacy Policy'],
  ['/terms-of-service', 'Terms of Service'],
  ['/contact-us', 'Contact Us'],
];

/** The document title of the screen at `pathname`: its name and the product's, or the product's alone. */
export function screenTitle(pathname: string): string {
  const name = SCREEN_NAMES.find(([pattern]) => matchPath(pattern, pathname))?.[1];
  return name ? `${name} – ${PRODUCT}` : PRODUCT;
}

// Whether the screen has taken the focus itself (a field focused on arrival), or a dialog has.
const focusTaken = () => {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body && active.closest('main, [role="dialog"], [role="alertdialog"]') !== null;
};

/**
 * At every change of screen: names it in the window's title and, unless the new screen took the
 * focus itself, moves the focus to its heading, so that a reader announces where the user is and
 * Tab goes on from the top of the screen, not from the page's start. A screen whose heading is
 * not drawn yet (still loading, or under an overlay) gets the focus once it is.
 */
export function RouteFocus() {
  const { pathname } = useLocation();
  useEffect(() => {
    document.title = screenTitle(pathname);
    const settle = () => {
      if (focusTaken()) return true;
      if (!screenHeading()) return false;
      focusScreenHeading();
      return true;
    };
    if (settle()) return;
    const observer = new MutationObserver(() => {
      if (settle()) observer.disconnect();
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['inert'] });
    return () => observer.disconnect();
  }, [pathname]);
  return null;
}
