import { apiClient } from '../../../../shared/session/api/apiClient';
import { unwrapData } from '../../../../shared/session/utils/unwrapData';
import type { SharedRecording } from '../../shared-recording/utils/sharedRecording';
import { isDotSegment, servicePath } from '../../../../shared/session/api/servicePath';

/** The recording behind a share link, or null when the answer holds none. */
export async function fetchSharedRecording(token: string): Promise<SharedRecording | null> {
  // The token comes from a link anyone can craft: one encoded path segment, never a path of its own.
  // "." and ".." stay dot segments however they are encoded, and the request would go to the
  // folder above; no share link has such a token.
  if (isDotSegment(token)) return null;
  const response = await apiClient.get(servicePath`/sharing/view/${token}`);
  const answer = unwrapData<unknown>(response.data);
  return answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? (answer as SharedRecording) : null;
}

export const sharedRecordingKey = (token: string) => ['shared-recording', token] as const;
