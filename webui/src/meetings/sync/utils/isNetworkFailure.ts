import { isAxiosError } from 'axios';
import { PreRecordedHttpError } from '../../recordings/api/preRecordedHttpError';
import { PermanentSyncError } from '../pendingSyncEntry';

// Answers that say the service is out for now, not that it refuses the recording.
const OUTAGE_STATUSES = new Set([408, 429]);
const isOutageStatus = (status: number) => OUTAGE_STATUSES.has(status) || status >= 500;

/** The service answered, but only that it cannot take the request now. */
export function isServiceOutage(error: unknown): boolean {
  if (isAxiosError(error)) return error.response !== undefined && isOutageStatus(error.response.status);
  if (error instanceof PreRecordedHttpError) return isOutageStatus(error.status);
  return false;
}

/** Whether a failed save may succeed later as it is: it must stay parked, not count as refused. */
export function isNetworkFailure(error: unknown): boolean {
  if (isAxiosError(error)) return error.response === undefined || isOutageStatus(error.response.status);
  if (error instanceof PreRecordedHttpError) return isOutageStatus(error.status);
  if (error instanceof PermanentSyncError) return false;
  return true;
}
