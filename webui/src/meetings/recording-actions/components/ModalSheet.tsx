import type { ReactNode } from 'react';
import { useModalFocus } from '../hooks/useModalFocus';

export interface ModalSheetProps {
  /** The id of the element that names the dialog. */
  labelledBy: string;
  /** Escape and, with `closeOnBackdrop`, a click beside the sheet run it. */
  onClose: () => void;
  closeOnBackdrop?: boolean;
  className?: string;
  children: ReactNode;
}

/** A modal card over a dimmed backdrop, keeping the keyboard inside while it is open. */
export function ModalSheet({ labelledBy, onClose, closeOnBackdrop = false, className = '', children }: ModalSheetProps) {
  const { ref, onKeyDown } = useModalFocus<HTMLDivElement>({ onEscape: onClose });
  return (
    <div
      className="fixed inset-0 z-50 flex items-end justify-center bg-black/50 sm:items-center sm:px-5"
      onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}
      onClick={(event) => closeOnBackdrop && event.target === event.currentTarget && onClose()}
    >
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        onKeyDown={onKeyDown}
        className={`flex max-h-[85vh] w-full flex-col rounded-t-2xl bg-app-card shadow-xl sm:max-w-[560px] sm:rounded-2xl ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
