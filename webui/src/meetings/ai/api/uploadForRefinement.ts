import { apiBaseUrl } from '../../../frame/config';
import { fetch as shellFetch } from '../../../native/http';
import { bearerHeaders } from '../../recordings/api/bearerHeaders';
import { parseOrNull } from '../../recordings/api/uploadRecordingToCloud';

/**
 * Sends a recording's audio to the service for refinement and answers the service's name for
 * the stored upload (the "x-filename" header). `fileName` is the recording's title.
 */
export async function uploadForRefinement(audioUrl: string, fileName: string): Promise<string> {
  // Audio held in the web view is read there; the shell cannot see object URLs.
  const audio = audioUrl.startsWith('blob:') ? await fetch(audioUrl) : await shellFetch(audioUrl, { method: 'GET' });
  if (!audio.ok) throw new Error('Could not download the audio file to refine it.');

  const form = new FormData();
  const blob = await audio.blob();
  form.append('audio_file', new File([blob], fileName, { type: blob.type }));
  const response = await shellFetch(`${apiBaseUrl}/file/process`, { method: 'POST', headers: bearerHeaders(), body: form });
  if (!response.ok) {
    const body = parseOrNull(await response.text());
    const fields = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
    const text = [fields.details, fields.message].find((value) => typeof value === 'string' && value !== '');
    throw new Error((text as string | undefined) ?? 'Could not upload the audio file.');
  }
  const uniqueFilename = response.headers.get('x-filename');
  if (!uniqueFilename) throw new Error('Server did not return a filename.');
  return uniqueFilename;
}
