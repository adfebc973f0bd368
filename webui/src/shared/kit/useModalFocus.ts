import { useEffect, useRef, type KeyboardEvent, type RefObject } from 'react';
import { focusScreenHeading } from './screenFocus';

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest('[inert]'));
}

// How many open dialogs keep each element of the page out of reach. An element that was inert
// before any dialog opened is not counted, and stays inert when they close.
const covers = new Map<Element, number>();

// A live region beside the dialog goes on speaking: the notices of the window are read out over
// any dialog.
const isLiveRegion = (element: Element) =>
  element.hasAttribute('aria-live') || ['alert', 'status', 'log'].includes(element.getAttribute('role') ?? '');

/**
 * Makes everything beside `dialog` inert, up to the document's body, the way a modal dialog of
 * the platform would; answers the function that gives it back.
 */
function coverBeside(dialog: HTMLElement): () => void {
  const covered: Element[] = [];
  for (let node: Element = dialog; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling instanceof HTMLScriptElement || isLiveRegion(sibling)) continue;
      const count = covers.get(sibling);
      if (count === undefined && sibling.hasAttribute('inert')) continue;
      covers.set(sibling, (count ?? 0) + 1);
      sibling.setAttribute('inert', '');
      covered.push(sibling);
    }
  }
  return () => {
    for (const element of covered) {
      const count = (covers.get(element) ?? 1) - 1;
      if (count > 0) {
        covers.set(element, count);
        continue;
      }
      covers.delete(element);
      element.removeAttribute('inert');
    }
  };
}

interface ModalFocusOptions {
  /** Escape runs it; without it Escape does nothing. */
  onEscape?: () => void;
  /** Receives the focus on open; else the first control of the dialog. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** A dialog stacked above this one takes over the keyboard. */
  active?: boolean;
}

/**
 * Keeps Tab inside a modal and the page beside it out of reach, gives it the focus when it opens
 * and hands the focus back to where it was when it closes; when that control is gone or disabled
 * by then, to the dialog beneath or else the screen's heading.
 */
export function useModalFocus<T extends HTMLElement>({ onEscape, initialFocus, active = true }: ModalFocusOptions = {}) {
  const ref = useRef<T>(null);
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });

  useEffect(() => {
    const container = ref.current;
    if (!container) return;
    const before = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    const uncover = coverBeside(container);
    const target = initialFocus?.current ?? focusables(container)[0] ?? container;
    target.focus();
    return () => {
      uncover();
      // A dialog that closes as another opens leaves the focus to that one.
      const moved = document.activeElement instanceof HTMLElement && document.activeElement !== document.body && !container.contains(document.activeElement);
      if (moved) return;
      if (before?.isConnected && !before.closest('[inert]')) {
        before.focus();
        if (document.activeElement === before) return;
      }
      // What it came from is gone or cannot take the focus now (disabled meanwhile): the dialog
      // beneath, if one is open, else the screen's heading.
      const beneath = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')].filter(
        (dialog) => dialog !== container && !dialog.closest('[inert]'),
      );
      const below = beneath.at(-1);
      if (below) (focusables(below)[0] ?? below).focus();
      else focusScreenHeading();
    };
    // The focus moves once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (!active || !ref.current) return;
    if (event.key === 'Escape' && escape.current) {
      event.preventDefault();
      event.stopPropagation();
      escape.current();
      return;
    }
    if (event.key !== 'Tab') return;
    const items = focusables(ref.current);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const current = document.activeElement;
    const inside = current instanceof Node && ref.current.contains(current);
    if (event.shiftKey && (current === first || !inside)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (current === last || !inside)) {
      event.preventDefault();
      first.focus();
    }
  };

  return { ref, onKeyDown };
}
