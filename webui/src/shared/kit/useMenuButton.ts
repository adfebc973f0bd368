import { useEffect, useId, useRef, useState, type KeyboardEvent, type RefObject } from 'react';

const ITEMS = '[role="menuitem"]:not([disabled])';

/** What an entry of the menu spreads on its button. */
export interface MenuItemProps {
  role: 'menuitem';
  tabIndex: -1;
  onClick: () => void;
}

const entriesOf = (menu: HTMLElement | null) => [...(menu?.querySelectorAll<HTMLElement>(ITEMS) ?? [])];

/**
 * A button that opens a menu, with the menu's keyboard: the button's Enter, Space and arrows
 * open it with the focus on an entry; in the menu the arrows go round, Home and End go to either
 * end, Escape closes it onto its button, Tab closes it and goes on from the button. Choosing an
 * entry gives the focus back to the button before the entry's action runs, so a dialog that the
 * action opens hands the focus back there.
 */
export function useMenuButton(menuRef?: RefObject<HTMLDivElement>) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const ownMenu = useRef<HTMLDivElement>(null);
  // The owner's own, where it measures the menu.
  const menu = menuRef ?? ownMenu;
  const opensAt = useRef<'first' | 'last'>('first');
  const id = useId();

  const items = () => entriesOf(menu.current);
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    const entries = entriesOf(menu.current);
    (opensAt.current === 'last' ? entries.at(-1) : entries[0])?.focus();
    const closeOutside = (event: MouseEvent) => {
      if (event.target instanceof Node && (menu.current?.contains(event.target) || button.current?.contains(event.target))) return;
      setOpen(false);
    };
    // Wherever the focus is: a click beside the menu does not always leave it on the menu.
    const closeOnEscape = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('mousedown', closeOutside);
    window.addEventListener('keydown', closeOnEscape);
    return () => {
      window.removeEventListener('mousedown', closeOutside);
      window.removeEventListener('keydown', closeOnEscape);
    };
  }, [open, menu]);

  const openAt = (where: 'first' | 'last') => {
    opensAt.current = where;
    if (!open) setOpen(true);
    else (where === 'last' ? items().at(-1) : items()[0])?.focus();
  };

  const onButtonKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    openAt(event.key === 'ArrowDown' ? 'first' : 'last');
  };

  const onMenuKeyDown = (event: KeyboardEvent) => {
    const entries = items();
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const moveTo = (index: number) => {
      event.preventDefault();
      entries[(index + entries.length) % entries.length]?.focus();
    };
    switch (event.key) {
      case 'ArrowDown':
        return moveTo(at + 1);
      case 'ArrowUp':
        return moveTo(at < 0 ? -1 : at - 1);
      case 'Home':
        return moveTo(0);
      case 'End':
        return moveTo(-1);
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        return close();
      case 'Tab':
        // The browser then moves on from the button, as from any control.
        return close();
    }
  };

  /** Closes the menu onto its button, then runs the entry's action. */
  const choose = (action: () => void) => () => {
    close();
    action();
  };

  return {
    open,
    /** Closes the menu onto its button. */
    close,
    buttonProps: {
      ref: button,
      'aria-haspopup': 'menu' as const,
      'aria-expanded': open,
      'aria-controls': open ? id : undefined,
      onClick: () => (open ? setOpen(false) : openAt('first')),
      onKeyDown: onButtonKeyDown,
    },
    menuProps: { ref: menu, id, role: 'menu' as const, onKeyDown: onMenuKeyDown },
    itemProps: (action: () => void): MenuItemProps => ({ role: 'menuitem', tabIndex: -1, onClick: choose(action) }),
  };
}
