import * as v from 'valibot';
import { apiClient } from '../../../frame/session/api/apiClient';
import { readAnswer } from '../../../frame/session/utils/readAnswer';
import { shareInfoSchema, type ShareInfo } from './shareInfo';

/** The recording's current link; an empty answer means it has none. */
export async function fetchShareLink(recordingId: string): Promise<ShareInfo | null> {
  const response = await apiClient.get(`/sharing/recording/${encodeURIComponent(recordingId)}`);
  return readAnswer(v.fallback(v.nullable(shareInfoSchema), null), response.data);
}
