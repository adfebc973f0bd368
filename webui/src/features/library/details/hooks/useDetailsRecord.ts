import { queryOptions, useQuery } from '@tanstack/react-query';
import { retryUnlessUnreadable } from '../../../../shared/session/utils/readAnswer';
import type { RecordingRecord } from '../../records/records';
import { fetchRecording } from '../../recordings/api/fetchRecording';
import { recordingKeys } from '../../recordings/api/keys';
import { findPendingEntry, pendingEntryAsRecording } from '../../../saving/parked/parkedQueue';

/** The service's record, or, when the service cannot give it, the parked save with this id. */
export async function fetchRecordOrParked(id: string): Promise<RecordingRecord> {
  try {
    return await fetchRecording(id);
  } catch (error) {
    const entry = findPendingEntry(id);
    if (entry) return pendingEntryAsRecording(entry);
    throw error;
  }
}

export const detailsRecordQueryOptions = (id: string) =>
  queryOptions({ queryKey: recordingKeys.detail(id), queryFn: () => fetchRecordOrParked(id), enabled: id !== '', retry: retryUnlessUnreadable });

export function useDetailsRecord(id: string) {
  return useQuery(detailsRecordQueryOptions(id));
}
