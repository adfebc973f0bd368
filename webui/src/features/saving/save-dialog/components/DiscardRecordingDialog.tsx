import { DialogActions } from '../../../../shared/kit/DialogActions';
import { ModalCard } from '../../../../shared/kit/ModalCard';

export interface DiscardRecordingDialogProps {
  onCancel: () => void;
  onConfirm: () => void;
}

export function DiscardRecordingDialog({ onCancel, onConfirm }: DiscardRecordingDialogProps) {
  return (
    <ModalCard
      labelledBy="discard-recording-title"
      describedBy="discard-recording-text"
      onEscape={onCancel}
      // Above the save dialog it asks about.
      layerClassName="z-[60] items-center"
      className="w-[320px] rounded-2xl bg-app-card p-6 shadow-xl"
    >
      <h2 id="discard-recording-title" className="mb-2 text-lg font-bold text-app-text">
        Discard recording?
      </h2>
      <p id="discard-recording-text" className="mb-6 text-sm text-app-text-secondary">
        Are you sure you want to discard this recording? This action cannot be undone.
      </p>
      <DialogActions plain={{ label: 'Cancel', onClick: onCancel }} primary={{ label: 'Discard', onClick: onConfirm }} />
    </ModalCard>
  );
}
