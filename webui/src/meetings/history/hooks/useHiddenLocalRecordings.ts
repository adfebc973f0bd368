import { useEffect, useState } from 'react';
import type { RecordingRecord } from '../../records/records';
import { confinedRecordingPath } from '../../recordings/utils/confinedPath';
import { localFileExists } from '../../storage/localRecordingStorage';

// A local record whose transcript is not in its own folder here (made on another computer, or a
// path that points elsewhere) has nothing to show on this one.
async function transcriptHere(record: RecordingRecord, userId: string | number | undefined): Promise<boolean> {
  if (userId === undefined) return false;
  const path = await confinedRecordingPath(record.transcript_location, userId, String(record.id));
  return path !== null && (await localFileExists(path));
}

/**
 * The ids of loaded local records whose transcript file is not on this computer. Checked one
 * after another whenever the records change; the set only grows while the screen is shown.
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
        const here = await transcriptHere(record, userId).catch(() => false);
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
