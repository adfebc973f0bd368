import { queryOptions, useQuery } from '@tanstack/react-query';
import { apiClient } from '../../../frame/session/api/apiClient';
import { readAnswer } from '../../../frame/session/utils/readAnswer';
import { recordingRecordSchema, type RecordingRecord } from '../../records/records';
import { recordingKeys } from './keys';
import { servicePath } from '../../../frame/session/api/servicePath';

export async function fetchRecording(id: string): Promise<RecordingRecord> {
  const response = await apiClient.get(servicePath`/database/recording/${id}`);
  return readAnswer(recordingRecordSchema, response.data);
}

export const recordingQueryOptions = (id: string) =>
  queryOptions({ queryKey: recordingKeys.detail(id), queryFn: () => fetchRecording(id) });

export function useRecording(id: string) {
  return useQuery(recordingQueryOptions(id));
}
