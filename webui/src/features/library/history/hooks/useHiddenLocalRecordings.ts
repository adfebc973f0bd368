import { useEffect, useState } from 'react';
import type { RecordingRecord } from '../../records/records';
import { localTranscriptAvailable } from '../../recordings/content/recordingContent';

/**
 * The ids of loaded local records whose transcript file is not on this computer (made on another
 * one, or a path outside the recording's own folder). Checked one after another whenever the
 * records change; the set only grows while the screen is shown.
 */
export function useHiddenLocalRecordings(records: readonly RecordingRecord[], userId: string | number | undefined): ReadonlySet<string> {
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());

  useEffect(() => {
    let cancelled = false;
    const candidates = records.filter((record) => record.file_location === 'local' && !hidden.has(String(record.id)));
    if (candidates.length === 0) return;
    void (async () => {
      const missing: string[] = [];
      for (const record of candidates) {
        const here = await localTranscriptAvailable(record, userId).catch(() => false);
        if (cancelled) return;
        if (!here) missing.push(String(record.id));
      }
      if (missing.length > 0) setHidden((current) => new Set([...current, ...missing]));
    })();
    return () => {
      cancelled = true;
    };
    // A grown hidden set needs no second pass: its ids were just checked.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [records, userId]);

  return hidden;
}
