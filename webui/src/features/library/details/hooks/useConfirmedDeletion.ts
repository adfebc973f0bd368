import { useState } from 'react';
import { errorText } from '../../../../shared/session/utils/errorTexts';

/**
 * A deletion behind its confirmation dialog: one run at a time; a failure closes the dialog and
 * shows `failureText` (or the service's own words) in the screen's banner.
 */
export function useConfirmedDeletion(
  run: (close: () => void) => Promise<void>,
  failureText: string,
  setError: (text: string | null) => void,
) {
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const close = () => setConfirming(false);

  const confirm = async () => {
    if (deleting) return;
    setDeleting(true);
    try {
      await run(close);
    } catch (failure) {
      close();
      setError(errorText(failure, failureText));
    } finally {
      setDeleting(false);
    }
  };

  return { confirming, ask: () => setConfirming(true), close, deleting, confirm };
}
