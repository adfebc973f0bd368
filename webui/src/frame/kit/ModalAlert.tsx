import { AlertDialog, type AlertDialogProps } from './AlertDialog';
import { useModalFocus } from './useModalFocus';

/** `AlertDialog` with the keyboard of a modal: focus inside, Tab kept in, Escape as the backdrop. */
export function ModalAlert(props: AlertDialogProps) {
  const { ref, onKeyDown } = useModalFocus<HTMLDivElement>({ onEscape: props.onClose });
  return (
    <div ref={ref} onKeyDown={onKeyDown} className="contents">
      <AlertDialog {...props} />
    </div>
  );
}
