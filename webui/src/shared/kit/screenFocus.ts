// Where the keyboard goes when what it was on is gone: the screen's own heading, so that a reader
// hears where it is and Tab goes on from the top of the screen rather than from the page's start.

/** The heading that names the screen shown: the first level-one heading outside a covered part. */
export function screenHeading(): HTMLElement | null {
  for (const heading of document.querySelectorAll<HTMLElement>('h1')) {
    if (!heading.closest('[inert]')) return heading;
  }
  return null;
}

/** Focuses the screen's heading; answers whether there was one. */
export function focusScreenHeading(): boolean {
  const heading = screenHeading();
  if (!heading) return false;
  // Focusable from script only: it is no Tab stop of its own.
  if (!heading.hasAttribute('tabindex')) heading.tabIndex = -1;
  heading.focus();
  return document.activeElement === heading;
}
