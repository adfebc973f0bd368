import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { currentWindowLabel } from '../shared/native/core';
import { useRecordingStore, type RecordingStatus } from '../features/take/recording/stores/useRecordingStore';

/** Every status but "idle": a recording session is under way. */
export const ACTIVE_SESSION_STATUSES: ReadonlySet<RecordingStatus> = new Set<RecordingStatus>([
  'connecting',
  'recording',
  'paused',
  'stopping',
  'reviewing',
  'finalizing',
]);

/** Keeps the main window on the recording screen while a session runs. */
export function RouteFollower() {
  const status = useRecordingStore((state) => state.status);
  const { pathname } = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    if (currentWindowLabel() !== 'main') return;
    if (ACTIVE_SESSION_STATUSES.has(status) && pathname !== '/recording') void navigate('/recording');
  }, [status, pathname, navigate]);
  return null;
}
