import * as v from 'valibot';
import { apiClient } from '../../../../shared/session/api/apiClient';
import { field, readAnswer } from '../../../../shared/session/utils/readAnswer';
import { transcriptDataSchema, type TranscriptData } from '../../records/records';
import { servicePath } from '../../../../shared/session/api/servicePath';

/** Where a recording's audio can be fetched and its transcript, from wherever the service keeps it. */
export interface RecordingContent {
  audio_url?: string | null;
  transcript_data?: TranscriptData | null;
}

export type ContentSource = 'platform' | 'google' | 'onedrive';

const contentSchema = v.object({
  audio_url: field(v.nullable(v.pipe(v.string(), v.nonEmpty()))),
  transcript_data: field(v.nullable(transcriptDataSchema)),
});

async function getContent(path: string): Promise<RecordingContent> {
  const response = await apiClient.get(path);
  return readAnswer(contentSchema, response.data);
}

export async function fetchPlatformContent(id: string): Promise<RecordingContent> {
  return getContent(servicePath`/database/recording/${id}/platform-s3-access`);
}

export async function fetchGoogleDriveContent(id: string): Promise<RecordingContent> {
  return getContent(servicePath`/cloud/google/file/${id}`);
}

export async function fetchOneDriveContent(id: string): Promise<RecordingContent> {
  return getContent(servicePath`/cloud/onedrive/file/${id}`);
}
