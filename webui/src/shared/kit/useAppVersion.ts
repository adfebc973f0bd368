import { useEffect, useState } from 'react';
import { getVersion } from '../native/app';
import { loggableError } from './loggableError';

/** The package version as the shell reports it; "" until it answers, and for good when it cannot. */
export function useAppVersion(area: string): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    getVersion()
      .then((answer) => {
        if (live) setVersion(answer);
      })
      .catch((error: unknown) => console.warn(`[${area}] application version unavailable (non-fatal):`, loggableError(error)));
    return () => {
      live = false;
    };
  }, [area]);
  return version;
}
