// A recording's audio and transcript, loaded from wherever the recording lives: its local
// folder, a personal drive, or the organisation's or the service's own storage.
import { queryOptions } from '@tanstack/react-query';
import * as v from 'valibot';
import { queryClient } from '../../../../shared/session/queryClient';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { transcriptDataSchema, type RecordingRecord, type TranscriptData } from '../../records/records';
import { isGoogleDriveRecording, isOneDriveRecording } from '../../records/locations';
import { localAudioUrl, localFileExists, readLocalTranscript } from '../../../saving/storage/localRecordingStorage';
import { findPendingEntry } from '../../../saving/parked/parkedQueue';
import {
  fetchGoogleDriveContent,
  fetchOneDriveContent,
  fetchPlatformContent,
  type ContentSource,
  type RecordingContent,
} from '../api/fetchRecordingContent';
import { recordingKeys } from '../api/keys';
import { confinedRecordingPath } from '../utils/confinedPath';

export type ContentLocation = ContentSource | 'local';

/** Content read from a local file carries the refined flag as `isRefined`, the service's as `is_refined`. */
export type LoadedTranscriptData = Omit<TranscriptData, 'segments'> & {
  segments?: TranscriptData['segments'];
  isRefined?: boolean;
};

export interface LoadedContent {
  audio_url: string | null;
  transcript_data: LoadedTranscriptData | null;
}

/** Who owns a recording's local folder, as the folder's name: a parked save's own user, else the signed-in user. */
export type FolderOwner = string | number | null | undefined;

export interface LoadOptions {
  /**
   * Turns a local recording's confined audio path into a playable URL. By default a fresh object
   * URL per call, which the caller revokes; null skips the audio (`audio_url` null).
   */
  readAudio?: ((path: string) => Promise<string | null>) | null;
}

/** Where the content is loaded from: the first rule that holds. */
export function contentLocationOf(record: RecordingRecord): ContentLocation {
  if (record.file_location === 'local') return 'local';
  if (isGoogleDriveRecording(record)) return 'google';
  if (isOneDriveRecording(record)) return 'onedrive';
  return 'platform';
}

/**
 * The folder owner of a record: a parked save's `userId` (its record says `pending_sync`), else
 * the signed-in user's id; null when neither is known, which reads no local file at all.
 */
export function recordingFolderOwner(record: RecordingRecord): string | number | null {
  if (record.pending_sync) {
    const entry = findPendingEntry(String(record.id));
    if (entry) return entry.userId;
  }
  return useAuthStore.getState().user?.id ?? null;
}

// A record's paths are outside input: only a path inside the recording's own folder is touched.
function confined(path: string | undefined, owner: FolderOwner, record: RecordingRecord): Promise<string | null> {
  if (owner === null || owner === undefined) return Promise.resolve(null);
  return confinedRecordingPath(path, owner, String(record.id));
}

/** A local record's path when it lies inside the folder of the record's owner, else null. */
export function confinedLocalPath(path: string | undefined, record: RecordingRecord): Promise<string | null> {
  return confined(path, recordingFolderOwner(record), record);
}

function localTranscriptData(file: unknown): LoadedTranscriptData {
  const read = v.safeParse(transcriptDataSchema, file);
  const fields = read.success ? read.output : v.parse(transcriptDataSchema, {});
  return {
    segments: fields.segments,
    summary: fields.summary ?? null,
    action_items: fields.action_items ?? null,
    summary_en: fields.summary_en ?? null,
    action_items_en: fields.action_items_en ?? null,
    original_language: fields.original_language ?? null,
    isRefined: fields.is_refined === true,
  };
}

async function loadLocal(record: RecordingRecord, owner: FolderOwner, options: LoadOptions): Promise<LoadedContent> {
  const readAudio = options.readAudio === undefined ? localAudioUrl : options.readAudio;
  const [transcriptPath, audioPath] = await Promise.all([
    confined(record.transcript_location, owner, record),
    confined(record.file_url, owner, record),
  ]);
  // Neither read fails: a missing, unreadable or out-of-folder file reads as nothing.
  const [file, audio] = await Promise.all([
    transcriptPath ? readLocalTranscript(transcriptPath) : null,
    audioPath && readAudio ? readAudio(audioPath) : null,
  ]);
  return { audio_url: audio ?? null, transcript_data: localTranscriptData(file) };
}

async function loadFromService(fetcher: (id: string) => Promise<RecordingContent>, id: string): Promise<LoadedContent> {
  const answer = await fetcher(id);
  return { audio_url: answer.audio_url ?? null, transcript_data: answer.transcript_data ?? null };
}

/**
 * The audio URL and transcript data of `record`, from where it lives.
 *
 * `owner` names the local folder (Downloads/Zorpavello/<owner>/<id>) that a local record's
 * `file_url` and `transcript_location` must lie in: the signed-in user's id, or a parked entry's
 * `userId` (`recordingFolderOwner` picks it). A path outside that folder counts as missing and is
 * never read. A local recording never fails to load; a service or drive failure rejects with the
 * client's error.
 */
export async function loadRecordingContent(
  record: RecordingRecord,
  owner: FolderOwner,
  options: LoadOptions = {},
): Promise<LoadedContent> {
  const id = String(record.id);
  switch (contentLocationOf(record)) {
    case 'local':
      return loadLocal(record, owner, options);
    case 'google':
      return loadFromService(fetchGoogleDriveContent, id);
    case 'onedrive':
      return loadFromService(fetchOneDriveContent, id);
    case 'platform':
      return loadFromService(fetchPlatformContent, id);
  }
}

/** The cache key of a record's content, for readers that replace what is cached. */
export const recordingContentKey = (record: RecordingRecord) => recordingKeys.content(contentLocationOf(record), String(record.id));

/** The content query: never retried by itself, the screen offers its own retry. */
export const loadedContentQueryOptions = (record: RecordingRecord, owner: FolderOwner, options: LoadOptions = {}) =>
  queryOptions({
    queryKey: recordingContentKey(record),
    queryFn: () => loadRecordingContent(record, owner, options),
    retry: false,
  });

/** Whether a local record's transcript file is on this computer (inside its own folder). */
export async function localTranscriptAvailable(record: RecordingRecord, owner: FolderOwner): Promise<boolean> {
  const path = await confined(record.transcript_location, owner, record);
  return path !== null && (await localFileExists(path));
}

export const localAvailabilityQueryOptions = (record: RecordingRecord, owner: FolderOwner) =>
  queryOptions({
    queryKey: recordingKeys.localAvailability(String(record.id), record.transcript_location ?? ''),
    queryFn: () => localTranscriptAvailable(record, owner),
  });

const LOCATIONS: readonly ContentLocation[] = ['local', 'google', 'onedrive', 'platform'];

/** After a change to stored content: the record and its content, wherever it lives, load again. */
export function reloadRecording(id: string): Promise<void> {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: recordingKeys.detail(id) }),
    ...LOCATIONS.map((location) => queryClient.invalidateQueries({ queryKey: recordingKeys.content(location, id) })),
  ]).then(() => undefined);
}
