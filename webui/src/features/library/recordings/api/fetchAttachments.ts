import { queryOptions } from '@tanstack/react-query';
import * as v from 'valibot';
import { apiClient } from '../../../../shared/session/api/apiClient';
import { field, listField, numeric, readAnswer, recordId } from '../../../../shared/session/utils/readAnswer';
import { recordingKeys } from './keys';
import { servicePath } from '../../../../shared/session/api/servicePath';

export interface RecordingAttachment {
  id: string | number;
  url: string;
  content_type?: string;
  file_name?: string;
  timestamp_sec?: number;
}

/** One attachment; without an id it cannot be deleted, without a URL not shown. */
export const attachmentSchema = v.object({
  id: recordId,
  url: v.pipe(v.string(), v.nonEmpty()),
  content_type: field(v.string()),
  file_name: field(v.string()),
  timestamp_sec: field(numeric),
});

const answerSchema = v.fallback(v.object({ attachments: listField(attachmentSchema, (attachment) => String(attachment.id)) }), {
  attachments: [],
});

export async function fetchAttachments(id: string): Promise<RecordingAttachment[]> {
  const response = await apiClient.get(servicePath`/database/recording/${id}/attachments`);
  return readAnswer(answerSchema, response.data).attachments;
}

export const attachmentsQueryOptions = (id: string) =>
  queryOptions({ queryKey: recordingKeys.attachments(id), queryFn: () => fetchAttachments(id) });
