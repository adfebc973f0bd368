import type { ReactNode } from 'react';
import { ModalCard } from './ModalCard';

export interface ModalSheetProps {
  /** The id of the element that names the dialog. */
  labelledBy: string;
  /** Escape and, with `closeOnBackdrop`, a click beside the sheet run it. */
  onClose: () => void;
  closeOnBackdrop?: boolean;
  className?: string;
  children: ReactNode;
}

/** A card that rises from the bottom on narrow windows and stands centred on wide ones. */
export function ModalSheet({ labelledBy, onClose, closeOnBackdrop = false, className = '', children }: ModalSheetProps) {
  return (
    <ModalCard
      labelledBy={labelledBy}
      onEscape={onClose}
      onBackdropClick={closeOnBackdrop ? onClose : undefined}
      layerClassName="z-50 items-end sm:items-center sm:px-5"
      className={`flex max-h-[85vh] w-full flex-col rounded-t-2xl bg-app-card shadow-xl sm:max-w-[560px] sm:rounded-2xl ${className}`}
    >
      {children}
    </ModalCard>
  );
}
