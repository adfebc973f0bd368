import { queryOptions, useQuery } from '@tanstack/react-query';
import * as v from 'valibot';
import { apiClient } from '../../../frame/session/api/apiClient';
import { field, readAnswer } from '../../../frame/session/utils/readAnswer';
import { transcriptDataSchema, type TranscriptData } from '../../records/records';
import { recordingKeys } from './keys';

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

export function fetchPlatformContent(id: string): Promise<RecordingContent> {
  return getContent(`/database/recording/${encodeURIComponent(id)}/platform-s3-access`);
}

export function fetchGoogleDriveContent(id: string): Promise<RecordingContent> {
  return getContent(`/cloud/google/file/${encodeURIComponent(id)}`);
}

export function fetchOneDriveContent(id: string): Promise<RecordingContent> {
  return getContent(`/cloud/onedrive/file/${encodeURIComponent(id)}`);
}

const fetchers: Record<ContentSource, (id: string) => Promise<RecordingContent>> = {
  platform: fetchPlatformContent,
  google: fetchGoogleDriveContent,
  onedrive: fetchOneDriveContent,
};

export const recordingContentQueryOptions = (source: ContentSource, id: string) =>
  queryOptions({ queryKey: recordingKeys.content(source, id), queryFn: () => fetchers[source](id) });

export function useRecordingContent(source: ContentSource, id: string, enabled = true) {
  return useQuery({ ...recordingContentQueryOptions(source, id), enabled });
}
