import { isAxiosError } from '../api/isAxiosError';
import { webDashboardRoot } from '../../config';
import { UnreadableAnswerError } from './readAnswer';

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The text a screen shows for a failed service call; `fallback` is the caller's own sentence. */
export function errorText(error: unknown, fallback: string): string {
  if (isAxiosError(error)) {
    const body: unknown = error.response?.data;
    const fields = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
    const found = text(fields.details) || text(fields.message) || text(error.message);
    if (!found || found.toLowerCase().includes('api key')) return fallback;
    return found;
  }
  // An answer that could not be read has no text of its own worth showing: the caller's says what failed.
  if (error instanceof UnreadableAnswerError) return fallback;
  if (error instanceof Error) return error.message;
  return fallback;
}

const DRIVE_NOT_CONNECTED = ['please connect your drive', 'drive not connected', 'cloud not connected'];

export function cloudErrorText(message: string): string {
  const lower = message.toLowerCase();
  return DRIVE_NOT_CONNECTED.some((phrase) => lower.includes(phrase))
    ? 'Please connect your cloud drive to access this recording.'
    : message;
}

/** The web dashboard's sign-in address carrying the session token. */
export function webDashboardUrl(token: string): string {
  return `${webDashboardRoot}/login?token=${encodeURIComponent(token)}`;
}
