import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { recordingKeys } from './keys';
import { servicePath } from '../../../frame/session/api/servicePath';

export interface RecordingAttachment {
  id: string | number;
  url: string;
  content_type?: string;
  file_name?: string;
  timestamp_sec?: number;
}

export async function fetchAttachments(id: string): Promise<RecordingAttachment[]> {
  const response = await apiClient.get(servicePath`/database/recording/${id}/attachments`);
  const answer = unwrapData<{ attachments?: unknown } | null>(response.data);
  return Array.isArray(answer?.attachments) ? (answer.attachments as RecordingAttachment[]) : [];
}

export const attachmentsQueryOptions = (id: string) =>
  queryOptions({ queryKey: recordingKeys.attachments(id), queryFn: () => fetchAttachments(id) });

export function useAttachments(id: string) {
  return useQuery(attachmentsQueryOptions(id));
}
