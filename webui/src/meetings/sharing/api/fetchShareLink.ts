import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import type { ShareInfo } from './shareInfo';

/** The recording's current link; an empty answer means it has none. */
export async function fetchShareLink(recordingId: string): Promise<ShareInfo | null> {
  const response = await apiClient.get(`/sharing/recording/${encodeURIComponent(recordingId)}`);
  const info = unwrapData<ShareInfo | null>(response.data);
  return info !== null && typeof info === 'object' ? info : null;
}
