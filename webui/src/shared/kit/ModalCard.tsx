import type { ReactNode, RefObject } from 'react';
import { useModalFocus } from './useModalFocus';

export interface ModalCardProps {
  /** The id of the element that names the dialog. */
  labelledBy: string;
  /** "alertdialog" for a message that asks for an answer before anything else. */
  role?: 'dialog' | 'alertdialog';
  describedBy?: string;
  /** Escape runs it; without it Escape does nothing. */
  onEscape?: () => void;
  /** A click on the dimmed layer beside the card runs it; without it such a click does nothing. */
  onBackdropClick?: () => void;
  /** Receives the focus on open; else the first control of the card. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** False while a dialog stacked above this one has the keyboard. */
  active?: boolean;
  /** Stacking, alignment and margin of the dimmed layer. */
  layerClassName?: string;
  /** How dark the layer is. */
  dimClassName?: string;
  /** The card's own box. */
  className: string;
  children: ReactNode;
}

/** A dialog card over a dimmed layer, keeping the keyboard inside while it is open. */
export function ModalCard({
  labelledBy,
  role = 'dialog',
  describedBy,
  onEscape,
  onBackdropClick,
  initialFocus,
  active,
  layerClassName = 'z-50 items-center px-5',
  dimClassName = 'bg-black/50',
  className,
  children,
}: ModalCardProps) {
  const { ref, onKeyDown } = useModalFocus<HTMLDivElement>({ onEscape, initialFocus, active });
  return (
    <div
      className={`fixed inset-0 flex justify-center ${dimClassName} ${layerClassName}`}
      // A press beside the card must not take the focus out of the dialog, closing or not.
      onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}
      onClick={onBackdropClick && ((event) => event.target === event.currentTarget && onBackdropClick())}
    >
      <div
        ref={ref}
        role={role}
        aria-modal="true"
        // A click on the card's text gives the focus to the card, not the page behind it, so
        // Escape and Tab still reach the dialog.
        tabIndex={-1}
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        onKeyDown={onKeyDown}
        className={`outline-none ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
