import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import type { ShareInfo } from './shareInfo';
import { servicePath } from '../../../frame/session/api/servicePath';

/** The recording's current link; an empty answer means it has none. */
export async function fetchShareLink(recordingId: string): Promise<ShareInfo | null> {
  const response = await apiClient.get(servicePath`/sharing/recording/${recordingId}`);
  const info = unwrapData<ShareInfo | null>(response.data);
  return info !== null && typeof info === 'object' ? info : null;
}
