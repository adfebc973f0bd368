import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { meaningfulActionItems, meaningfulSummary } from '../../cards/contentFilters';
import { isGoogleDriveRecording, isOneDriveRecording } from '../../records/locations';
import { normalizeTranscript, type RecordingRecord } from '../../records/records';
import {
  confinedLocalPath,
  loadedContentQueryOptions,
  localAvailabilityQueryOptions,
  recordingFolderOwner,
} from '../../recordings/content/recordingContent';
import { useLocalAudio } from './useLocalAudio';
import { useVisitLoadFailed } from './useVisitLoadFailed';

/** The first of the content's, the record's original and the record's language that is text. */
function contentLanguageOf(data: { original_language?: unknown } | null, record: RecordingRecord): string | null {
  for (const value of [data?.original_language, record.original_language, record.language]) {
    if (typeof value === 'string') return value;
  }
  return null;
}

/** A local record's path inside its own folder: undefined while it is checked, null when it is not there. */
function useConfinedPath(path: string | undefined, record: RecordingRecord): string | null | undefined {
  const [confined, setConfined] = useState<{ path: string | undefined; result: string | null } | null>(null);
  useEffect(() => {
    let live = true;
    void confinedLocalPath(path, record).then((result) => live && setConfined({ path, result }));
    return () => {
      live = false;
    };
    // The path decides; a record read again with the same path changes nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);
  return confined && confined.path === path ? confined.result : undefined;
}

function distinctSpeakers(segments: { speaker?: string | null }[]): string[] {
  const seen = new Set<string>();
  for (const segment of segments) {
    if (segment.speaker === undefined || segment.speaker === null) continue;
    const label = String(segment.speaker);
    if (label !== '') seen.add(label);
  }
  return [...seen];
}

/** What the details screen shows of a recording: its place, its loaded content and audio, and what they say. */
export function useDetailsContent(record: RecordingRecord) {
  const owner = recordingFolderOwner(record);
  const isLocal = record.file_location === 'local';
  const onDrive = isGoogleDriveRecording(record) || isOneDriveRecording(record);

  const available = useQuery({ ...localAvailabilityQueryOptions(record, owner), enabled: isLocal });
  // A local recording's transcript loads on its own; its audio is read after it, outside the
  // cache, so a long file never holds back the transcript, summary and action items.
  const content = useQuery(loadedContentQueryOptions(record, owner, { readAudio: null }));
  const contentLoadFailed = useVisitLoadFailed(content);
  const audioPath = useConfinedPath(isLocal ? record.file_url : undefined, record);
  const localAudio = useLocalAudio(audioPath ?? null, isLocal && audioPath !== undefined && !content.isPending, content.dataUpdatedAt);

  const data = content.data?.transcript_data ?? null;
  const segments = useMemo(() => normalizeTranscript(data?.segments), [data?.segments]);
  const speakers = useMemo(() => distinctSpeakers(segments), [segments]);
  const actionItems = useMemo(() => meaningfulActionItems(data?.action_items) ?? [], [data?.action_items]);

  return {
    owner,
    isLocal,
    onDrive,
    /** False for a local recording whose files are on another device. */
    availableHere: !isLocal || available.data !== false,
    content,
    contentLoadFailed,
    localAudio,
    segments,
    speakers,
    summary: meaningfulSummary(data?.summary),
    actionItems,
    refined: data?.isRefined === true || data?.is_refined === true || speakers.length > 1,
    /** The audio to play or refine, before any deletion on this screen. */
    audioUrl: (isLocal ? localAudio.url : content.data?.audio_url) ?? null,
    audioLoading: isLocal ? localAudio.loading : content.isPending,
    contentLanguage: contentLanguageOf(data, record),
  };
}
