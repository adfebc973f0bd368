import { apiBaseUrl } from '../../../shared/config';
import { FileOnDisk, fetch as shellFetch, MultipartForm } from '../../../shared/native/http';
import { bearerHeaders } from '../../library/recordings/api/bearerHeaders';
import { AUDIO_OUT_OF_REACH, reachable } from '../../library/recordings/api/downloadAudio';
import { parseOrNull } from '../../library/recordings/api/uploadRecordingToCloud';
import { audioMimeType } from '../../saving/storage/localRecordingStorage';

// The audio with its own type: the service tells formats apart by it.
async function audioOf(audio: string | FileOnDisk): Promise<{ data: Uint8Array | FileOnDisk; type: string }> {
  if (audio instanceof FileOnDisk) return { data: audio, type: audioMimeType(audio.path) };
  // Audio held in the web view is read there; the shell cannot see object URLs. Any other comes
  // only from the service's reach, since what is read here is uploaded.
  if (!audio.startsWith('blob:') && !reachable(audio)) throw new Error(AUDIO_OUT_OF_REACH);
  const response = audio.startsWith('blob:') ? await fetch(audio) : await shellFetch(audio, { method: 'GET' });
  if (!response.ok) throw new Error('Could not download the audio file to refine it.');
  return { data: new Uint8Array(await response.arrayBuffer()), type: response.headers.get('content-type') ?? '' };
}

/**
 * Sends a recording's audio to the service for refinement and answers the service's name for
 * the stored upload (the "x-filename" header). `fileName` is the recording's title. A recording
 * on this computer goes from its file, read by the shell as it sends.
 */
export async function uploadForRefinement(audio: string | FileOnDisk, fileName: string): Promise<string> {
  const form = new MultipartForm();
  const { data, type } = await audioOf(audio);
  form.appendFile('audio_file', data, fileName, type);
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
