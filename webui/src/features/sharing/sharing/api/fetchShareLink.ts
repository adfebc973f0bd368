import * as v from 'valibot';
import { apiClient } from '../../../../shared/session/api/apiClient';
import { servicePath } from '../../../../shared/session/api/servicePath';
import { readAnswer } from '../../../../shared/session/utils/readAnswer';
import { shareInfoSchema, type ShareInfo } from './shareInfo';

/** The recording's current link; an empty answer means it has none. */
export async function fetchShareLink(recordingId: string): Promise<ShareInfo | null> {
  const response = await apiClient.get(servicePath`/sharing/recording/${recordingId}`);
  // Only an object can be a link; anything else is none.
  const link = v.pipe(v.unknown(), v.check((value) => !Array.isArray(value)), shareInfoSchema);
  return readAnswer(v.fallback(v.nullable(link), null), response.data);
}
