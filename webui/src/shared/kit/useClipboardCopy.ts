import { useEffect, useRef, useState } from 'react';

const COPIED_MS = 2_000;

/** Writes plain text to the clipboard and reports `copied` for 2 s; a failed write is not reported. */
export function useClipboardCopy() {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  /** `onRefused` runs when the clipboard refuses the text, to offer copying by hand. */
  const copy = (text: string, onRefused?: () => void) => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => onRefused?.(),
    );
  };
  return { copied, copy };
}
