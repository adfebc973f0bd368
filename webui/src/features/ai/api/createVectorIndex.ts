import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';
import type { TranscriptEntry } from '../../library/records/records';

export async function createVectorIndex(fileName: string, segments: readonly TranscriptEntry[]): Promise<{ collection_name: string }> {
  const response = await apiClient.post('/agent/create-vector-db', {
    file_name: fileName,
    transcript_data: segments.map((segment) => ({
      text: segment.text,
      start_time: segment.start ?? null,
      end_time: segment.end ?? null,
      speaker: segment.speaker ?? null,
    })),
  });
  return readAnswer(v.object({ collection_name: v.pipe(v.string(), v.nonEmpty()) }), response.data);
}
