import { useState } from 'react';
import type { RecordingStatus } from '../stores/useRecordingStore';

/**
 * Tells a reader, politely, that the take paused or went on: on screen only the control's
 * symbol and the clock's standing still say so.
 */
export function PauseAnnouncement({ status }: { status: RecordingStatus }) {
  const [seen, setSeen] = useState(status);
  const [said, setSaid] = useState('');
  if (status !== seen) {
    setSeen(status);
    setSaid(status === 'paused' ? 'Recording paused' : seen === 'paused' && status === 'recording' ? 'Recording resumed' : '');
  }
  // Always there, so that the reader knows the region before its words change.
  return (
    <p role="status" className="sr-only">
      {said}
    </p>
  );
}
