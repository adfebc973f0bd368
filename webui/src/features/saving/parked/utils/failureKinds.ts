import { isAxiosError } from '../../../../shared/session/api/isAxiosError';
import { ServiceRefusalError } from '../../../library/recordings/api/serviceRefusalError';
import { PermanentSyncError } from '../parkedEntry';

// Answers that say the service is out for now, not that it refuses the recording.
const OUTAGE_STATUSES = new Set([408, 429]);
const isOutageStatus = (status: number) => OUTAGE_STATUSES.has(status) || status >= 500;
const SIGNED_OUT_STATUS = 401;

const statusOf = (error: unknown): number | undefined => {
  if (isAxiosError(error)) return error.response?.status;
  if (error instanceof ServiceRefusalError) return error.status;
  return undefined;
};

/** The service answered, but only that it cannot take the request now. */
export function isServiceOutage(error: unknown): boolean {
  const status = statusOf(error);
  return status !== undefined && isOutageStatus(status);
}

/** The session has ended (HTTP 401): the request may succeed once its user signs in again. */
export function isSessionEnded(error: unknown): boolean {
  return statusOf(error) === SIGNED_OUT_STATUS;
}

/**
 * The request may get through if sent again as it is: no answer came, the service is out for
 * now, or the session ended (it goes on once its user signs in again). A refusal, an answer that
 * could not be read and anything else fail the same way again.
 */
export function isPassingFailure(error: unknown): boolean {
  if (isAxiosError(error)) return error.response === undefined || isOutageStatus(error.response.status) || isSessionEnded(error);
  if (error instanceof ServiceRefusalError) return isOutageStatus(error.status) || isSessionEnded(error);
  return false;
}

/**
 * Whether a failed save may succeed later as it is: it must stay parked, not count as refused.
 * Final only when the service refused it or it cannot be sent at all (`PermanentSyncError`):
 * the entry is the only record of the take, so a failure of any other kind keeps it.
 */
export function maySucceedLater(error: unknown): boolean {
  if (isAxiosError(error) || error instanceof ServiceRefusalError) return isPassingFailure(error);
  return !(error instanceof PermanentSyncError);
}

/** How long the service asked us to wait (`Retry-After`, seconds or an HTTP date), in ms. */
export function retryAfterMs(error: unknown, now = Date.now()): number | null {
  let value: unknown;
  if (isAxiosError(error)) value = error.response?.headers?.['retry-after'];
  else if (error instanceof ServiceRefusalError) value = error.retryAfter;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const seconds = Number(value.trim());
  if (Number.isFinite(seconds)) return seconds >= 0 ? seconds * 1000 : null;
  const date = Date.parse(value);
  return Number.isNaN(date) ? null : Math.max(0, date - now);
}
