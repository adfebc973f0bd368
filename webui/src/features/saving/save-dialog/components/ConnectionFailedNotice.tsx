import { AlertDialog } from '../../../../shared/kit/AlertDialog';

/** Said wherever a drive's connect could not start: the save dialog and Settings. */
export function ConnectionFailedNotice({ providerLabel, onClose }: { providerLabel: string; onClose: () => void }) {
  return (
    <AlertDialog
      type="error"
      title="Connection Failed"
      message={`Could not initiate connection to ${providerLabel}. Please try again later.`}
      buttons={[{ label: 'OK', style: 'primary', onClick: onClose }]}
      onClose={onClose}
    />
  );
}
