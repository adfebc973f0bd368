import { isServiceReach } from '../../../../shared/kit/contentAddresses';
import { fetch as shellFetch } from '../../../../shared/native/http';
import { audioMimeType } from '../../../saving/storage/localRecordingStorage';
import { parseOrNull } from './uploadRecordingToCloud';

function downloadFailure(status: number, body: unknown): string {
  const fields = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  const nested = fields.error !== null && typeof fields.error === 'object' ? (fields.error as Record<string, unknown>).message : undefined;
  for (const candidate of [nested, fields.details, fields.message]) {
    if (typeof candidate === 'string' && candidate !== '') return candidate;
  }
  return `Audio download failed (${status}).`;
}

export const AUDIO_OUT_OF_REACH = "The recording's audio is at an address the app does not fetch from.";

/** A download the answer refused: a status outside 200-299, or an error body instead of audio. */
export class AudioDownloadError extends Error {
  override readonly name = 'AudioDownloadError';
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

/**
 * The audio at `url`, fetched through the shell with no header added, and only from the
 * service's reach: an answer cannot point it at another port of this computer. Rejects with the
 * shell's text when no answer came.
 */
export async function fetchAudioBlob(url: string, fileName: string): Promise<Blob> {
  if (!reachable(url)) throw new AudioDownloadError(AUDIO_OUT_OF_REACH, 0);
  const response = await shellFetch(url, { method: 'GET' });
  const contentType = response.headers.get('content-type') ?? '';
  if (!response.ok || contentType.includes('application/json')) {
    throw new AudioDownloadError(downloadFailure(response.status, parseOrNull(await response.text())), response.status);
  }
  const bytes = await response.arrayBuffer();
  const type = contentType.startsWith('audio/') ? contentType : audioMimeType(fileName);
  return new Blob([bytes], { type });
}

/** An object URL of the audio at `url`; the caller revokes it. */
export async function downloadAudio(url: string, fileName: string): Promise<string> {
  return URL.createObjectURL(await fetchAudioBlob(url, fileName));
}

/** Whether `url` may be fetched for a recording's audio: an address inside the service's reach. */
export function reachable(url: string): boolean {
  try {
    return isServiceReach(new URL(url));
  } catch {
    return false;
  }
}
