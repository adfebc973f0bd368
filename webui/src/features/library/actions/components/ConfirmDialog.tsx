import { DialogActions } from '../../../../shared/kit/DialogActions';
import { ModalCard } from '../../../../shared/kit/ModalCard';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel?: string;
  onCancel: () => void;
  onConfirm: () => void;
  /** Work started by Confirm is under way: a second Confirm must not start it again. */
  busy?: boolean;
}

/** Asks before anything is deleted; its caller closes it. Busy callers also change the texts they pass. */
export function ConfirmDialog({ title, message, confirmLabel = 'Confirm', onCancel, onConfirm, busy = false }: ConfirmDialogProps) {
  return (
    <ModalCard labelledBy="confirm-dialog-title" onEscape={onCancel} className="w-full max-w-[360px] rounded-2xl bg-app-card p-6 shadow-xl">
      <h2 id="confirm-dialog-title" className="mb-2 text-lg font-bold text-app-text">
        {title}
      </h2>
      <p className="mb-6 text-sm whitespace-pre-line text-app-text-secondary">{message}</p>
      <DialogActions plain={{ label: 'Cancel', onClick: onCancel }} primary={{ label: confirmLabel, onClick: onConfirm, disabled: busy }} />
    </ModalCard>
  );
}
