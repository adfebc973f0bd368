import { useEffect, useRef, type KeyboardEvent, type RefObject } from 'react';

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest('[inert]'));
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
 * Keeps Tab inside a modal, gives it the focus when it opens and hands the focus back to where it
 * was when it closes.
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
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const target = initialFocus?.current ?? focusables(container)[0] ?? container;
    target.focus();
    return () => {
      if (before?.isConnected) before.focus();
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
