import { isAxiosError } from '../api/isAxiosError';
import { webDashboardRoot } from '../../config';
import { UnreadableAnswerError } from './readAnswer';

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// A text that mentions an API key is never shown.
const usable = (found: string, fallback: string) => (!found || found.toLowerCase().includes('api key') ? fallback : found);

export interface ErrorTextOptions {
  /**
   * Only the service's own words, else the caller's sentence: the HTTP client's ("Request failed
   * with status code 500") is never shown.
   */
  serviceWordsOnly?: boolean;
}

/** The text a screen shows for a failed service call; `fallback` is the caller's own sentence. */
export function errorText(error: unknown, fallback: string, { serviceWordsOnly = false }: ErrorTextOptions = {}): string {
  if (isAxiosError(error)) {
    // The client's own words for its time bound mean nothing to the user.
    if (error.code === 'ECONNABORTED' || error.code === 'ETIMEDOUT') return fallback;
    const body: unknown = error.response?.data;
    const fields = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
    const clientWords = serviceWordsOnly ? '' : text(error.message);
    return usable(text(fields.details) || text(fields.message) || clientWords, fallback);
  }
  // An answer that could not be read says nothing a user can act on: the caller's text says what failed.
  if (error instanceof UnreadableAnswerError || error instanceof SyntaxError) return fallback;
  if (error instanceof Error) return usable(error.message, fallback);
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
