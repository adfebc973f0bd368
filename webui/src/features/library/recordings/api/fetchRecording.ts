import { queryOptions } from '@tanstack/react-query';
import * as v from 'valibot';
import { apiClient } from '../../../../shared/session/api/apiClient';
import { readAnswer, recordId, retryUnlessUnreadable } from '../../../../shared/session/utils/readAnswer';
import { recordingRecordSchema, type RecordingRecord } from '../../records/records';
import { recordingKeys } from './keys';
import { servicePath } from '../../../../shared/session/api/servicePath';

export async function fetchRecording(id: string): Promise<RecordingRecord> {
  const response = await apiClient.get(servicePath`/database/recording/${id}`);
  // The answer is about the recording asked for, whether or not it repeats the id.
  return readAnswer(v.object({ ...recordingRecordSchema.entries, id: v.fallback(recordId, id) }), response.data);
}

export const recordingQueryOptions = (id: string) =>
  queryOptions({ queryKey: recordingKeys.detail(id), queryFn: () => fetchRecording(id), retry: retryUnlessUnreadable });
