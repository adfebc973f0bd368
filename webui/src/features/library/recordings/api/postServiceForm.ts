import { apiBaseUrl } from '../../../../shared/config';
import { unwrapData } from '../../../../shared/session/utils/unwrapData';
import { fetch as shellFetch, type MultipartForm } from '../../../../shared/native/http';
import { bearerHeaders } from './bearerHeaders';
import { ServiceRefusalError } from './serviceRefusalError';

export function parseOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/**
 * A multipart upload to the service through the shell's fetch, with only the Bearer header.
 * Answers the unwrapped body, for the caller to read; a body that is not JSON fails with the parse error.
 */
export async function postServiceForm(
  path: string,
  form: MultipartForm,
  { signal, refusedText }: { signal?: AbortSignal; refusedText?: string } = {},
): Promise<unknown> {
  const response = await shellFetch(`${apiBaseUrl}${path}`, { method: 'POST', headers: bearerHeaders(), body: form, signal });
  const text = await response.text();
  if (!response.ok) {
    // A proxy's error page (413, 502) is still an answer: its status decides whether the
    // service refused the upload or is only out for now, so the queue neither loops on it nor drops it.
    throw new ServiceRefusalError(response.status, parseOrNull(text), response.headers.get('retry-after'), refusedText);
  }
  return unwrapData(JSON.parse(text));
}
