import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { answerObject, readAnswer } from '../../../shared/session/utils/readAnswer';

/** An organisation's rule for where its recordings go. */
export interface RecordingPolicy {
  must_use_cloud: boolean;
  mobile_provider: 'onedrive' | 'drive' | 's3' | '' | null;
  storage_label: string;
  managed_storage: boolean;
}

export async function fetchRecordingPolicy(): Promise<RecordingPolicy> {
  const response = await apiClient.get('/enterprise/recording/policy');
  return readAnswer(
    answerObject({
      must_use_cloud: v.fallback(v.boolean(), false),
      mobile_provider: v.fallback(v.nullable(v.picklist(['onedrive', 'drive', 's3', ''])), null),
      storage_label: v.fallback(v.string(), ''),
      managed_storage: v.fallback(v.boolean(), false),
    }),
    response.data,
  );
}
