import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { AlertTriangle } from 'react-feather';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import { ScreenHeader } from '../../../frame/kit/ScreenHeader';
import { queryClient } from '../../../frame/session/queryClient';
import { cloudErrorText, errorText } from '../../../frame/session/utils/errorTexts';
import { remove } from '../../../native/fs';
import { AskAssistantPanel } from '../../assistant/components/AskAssistantPanel';
import { AttachmentsSection } from '../../attachments/components/AttachmentsSection';
import { DeleteRecordingButton } from '../../attachments/components/DeleteRecordingButton';
import { MoveToCloudButton } from '../../attachments/components/MoveToCloudButton';
import { ActionItemsCard } from '../../recording-cards/ActionItemsCard';
import { meaningfulActionItems, meaningfulSummary } from '../../recording-cards/contentFilters';
import { AtPosition } from '../../recording-cards/positionStore';
import { SummaryCard } from '../../recording-cards/SummaryCard';
import { RecordingHeader } from '../../recording-cards/RecordingHeader';
import { TranscriptCard } from '../../recording-cards/TranscriptCard';
import { ConfirmDialog } from '../../recording-actions/components/ConfirmDialog';
import { ModalAlert } from '../../../frame/kit/ModalAlert';
import { isGoogleDriveRecording, isOneDriveRecording } from '../../recording-actions/utils/locations';
import { normalizeTranscript, recordingTags, type RecordingRecord } from '../../records/records';
import { formatPlaybackTime } from '../../records/recordingFormats';
import { deleteRecording } from '../../recordings/api/deleteRecording';
import { deleteRecordingAudio } from '../../recordings/api/deleteRecordingAudio';
import { recordingKeys } from '../../recordings/api/keys';
import { renameRecording } from '../../recordings/api/renameRecording';
import {
  confinedLocalPath,
  loadedContentQueryOptions,
  localAvailabilityQueryOptions,
  recordingFolderOwner,
  reloadRecording,
} from '../../recordings/content/recordingContent';
import { confinedRecordingPath } from '../../recordings/utils/confinedPath';
import { loggableError } from '../../recordings/utils/loggableError';
import { deletePendingAudio, deletePendingRecording, updatePendingEntry } from '../../sync/pendingSync';
import { invalidateRecordingQueries } from '../../sync/utils/invalidateRecordingQueries';
import { useContentActions } from '../hooks/useContentActions';
import { useDetailsRecord } from '../hooks/useDetailsRecord';
import { useLocalAudio } from '../hooks/useLocalAudio';
import { useVisitLoadFailed } from '../hooks/useVisitLoadFailed';
import { usePlayback } from '../hooks/usePlayback';
import { PlaybackCard } from './PlaybackCard';
import { RefinementBanner, RefinementResultDialog } from './RefinementBanner';

const CONTENT_FALLBACK = "Could not load this recording's transcript, summary, or audio.";
const DELETE_AUDIO_MESSAGE = [
  'The audio file cannot be recovered after deletion.',
  'Your transcript, summary, action items, attachments and recording information will remain available.',
  'Refining the transcript re-processes the original audio, so this recording can no longer be refined once the audio is deleted.',
].join('\n\n');
export const LOCAL_AUDIO_LEFT =
  'The audio was deleted from your account, but its file could not be removed from this computer.';

const ERROR_TONE = 'rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-sm text-[#EF4444]';

function ErrorBanner({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div role="alert" className={`flex items-start gap-3 ${ERROR_TONE}`}>
      <p className="flex-1">{text}</p>
      <button type="button" onClick={onDismiss} className="font-semibold underline">
        Dismiss
      </button>
    </div>
  );
}

function Note({ children }: { children: ReactNode }) {
  return <p className="rounded-2xl border border-app-border bg-white p-4 text-sm text-gray-500">{children}</p>;
}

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

export function RecordingDetailsScreen() {
  const { id = '' } = useParams();
  const [params] = useSearchParams();
  const section = params.get('section');
  const navigate = useNavigate();
  const toHistory = () => void navigate('/history');
  const record = useDetailsRecord(id);

  return (
    // Edge to edge over the layout's margin; the header stays while the recording scrolls beneath it.
    <div className="-m-6 flex h-[calc(100%+3rem)] min-h-0 flex-col">
      <ScreenHeader title="Recording Details" onBack={toHistory} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
          {/* A reload that fails keeps what is shown; only a first load that fails says so. */}
          {record.data ? (
            <DetailsBody key={id} id={id} record={record.data} section={section} />
          ) : record.isPending ? (
            <p className="text-center text-app-text-secondary">Loading Details...</p>
          ) : (
            <p className={ERROR_TONE}>Could not load this recording.</p>
          )}
        </div>
      </div>
    </div>
  );
}

function DetailsBody({ id, record, section }: { id: string; record: RecordingRecord; section: string | null }) {
  const navigate = useNavigate();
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

  const [error, setError] = useState<string | null>(null);
  const [deleteAudioOpen, setDeleteAudioOpen] = useState(false);
  const [deletingAudio, setDeletingAudio] = useState(false);
  const [audioDeletedNow, setAudioDeletedNow] = useState(false);
  const [localAudioLeft, setLocalAudioLeft] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const data = content.data?.transcript_data ?? null;
  const segments = useMemo(() => normalizeTranscript(data?.segments), [data?.segments]);
  const speakers = useMemo(() => distinctSpeakers(segments), [segments]);
  const summary = meaningfulSummary(data?.summary);
  const actionItems = useMemo(() => meaningfulActionItems(data?.action_items) ?? [], [data?.action_items]);
  const refined = data?.isRefined === true || data?.is_refined === true || speakers.length > 1;
  const audioDeleted = audioDeletedNow || record.is_audio_file_deleted === true;
  const audioUrl = (isLocal ? localAudio.url : content.data?.audio_url) ?? null;
  const audioLoading = isLocal ? localAudio.loading : content.isPending;
  const fileName = record.file_name ?? '';
  const playback = usePlayback(audioDeleted ? null : audioUrl, fileName);
  const actions = useContentActions({
    record,
    audioUrl,
    segments,
    summary,
    actionItems,
    contentLanguage: contentLanguageOf(data, record),
    contentLoading: content.isPending,
    setError,
  });

  useEffect(() => {
    if (!section) return;
    document.getElementById(`section-${section}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }, [section]);

  const rename = async (name: string) => {
    if (record.pending_sync) {
      // The service does not know a parked recording yet; the sync registers it under this name.
      await updatePendingEntry(id, { title: name });
    } else {
      await renameRecording(id, name);
    }
    void queryClient.invalidateQueries({ queryKey: recordingKeys.detail(id) });
    void queryClient.invalidateQueries({ queryKey: recordingKeys.all });
  };

  const confirmDeleteAudio = async () => {
    if (deletingAudio) return;
    setDeletingAudio(true);
    try {
      if (record.pending_sync) await deletePendingAudio(id);
      else await deleteRecordingAudio(id);
      playback.stop();
      // "Deleted" is said once the file on this computer is gone too, not while it is going.
      try {
        if (isLocal) await removeLocalAudio();
      } finally {
        setAudioDeletedNow(true);
        setDeleteAudioOpen(false);
      }
      void reloadRecording(id);
    } catch (failure) {
      setDeleteAudioOpen(false);
      setError(errorText(failure, 'The audio file could not be deleted. Please try again.'));
    } finally {
      setDeletingAudio(false);
    }
  };

  // The service's delete marks the audio gone; for a local recording the file itself goes too.
  const removeLocalAudio = async () => {
    localAudio.forget();
    const path = await confinedRecordingPath(record.file_url, owner ?? '', id);
    if (!path) return;
    try {
      await remove(path);
    } catch (failure) {
      console.error('[recording] could not remove the local audio file:', loggableError(failure));
      setLocalAudioLeft(true);
      setError(LOCAL_AUDIO_LEFT);
    }
  };

  const confirmDelete = async () => {
    if (deleting) return;
    setDeleting(true);
    try {
      if (record.pending_sync) await deletePendingRecording(id);
      else await deleteRecording(id);
      invalidateRecordingQueries();
      void navigate('/history');
    } catch (failure) {
      setDeleteOpen(false);
      setError(errorText(failure, 'Could not delete the recording.'));
    } finally {
      setDeleting(false);
    }
  };

  const header = (
    <RecordingHeader
      fileName={fileName}
      recordingId={id}
      createdAt={record.created_at}
      duration={record.duration ?? 0}
      tags={recordingTags(record.file_tags)}
      formatTime={formatPlaybackTime}
      recordingType={typeof record.recording_type === 'string' ? record.recording_type : undefined}
      isRefined={refined}
      onRename={rename}
      recording={record}
    />
  );

  if (isLocal && available.data === false) {
    return (
      <>
        {header}
        <section className="rounded-2xl border border-app-border bg-white p-6 text-center">
          <h3 className="mb-2 font-semibold text-app-text">Not available on this device</h3>
          <p className="text-sm text-app-text-secondary">
            This recording was saved locally on a different device. Its transcript, summary, and audio only exist there — open
            it on the device it was recorded on to view its content.
          </p>
        </section>
      </>
    );
  }

  const loading = content.isPending;
  // Made here, not under the position: a time update must not hand the card a new object.
  const refineButton =
    !refined && !audioDeleted && actions.canRefine
      ? {
          label: actions.refining ? 'Refining...' : segments.length > 0 ? 'Refine Transcript' : 'Generate Transcript',
          isRefining: actions.refining,
          onPress: actions.refine,
        }
      : undefined;
  const contentError = contentLoadFailed ? errorText(content.error, CONTENT_FALLBACK) : null;
  return (
    <>
      {error && <ErrorBanner text={error} onDismiss={() => setError(null)} />}
      {contentError && !onDrive && (
        <div role="alert" className={`flex items-center gap-3 ${ERROR_TONE}`}>
          <p className="flex-1">{contentError}</p>
          <button type="button" onClick={() => void content.refetch()} className="rounded-lg bg-white px-3 py-1 font-semibold">
            Retry
          </button>
        </div>
      )}
      {actions.refining && <RefinementBanner step={actions.refinementStep} percent={actions.refinementPercent} />}
      {header}
      {!audioDeleted && (playback.playableUrl || audioLoading) && (
        <>
          {playback.playableUrl && (
            <audio
              {...playback.element}
              data-testid="details-audio"
              className="pointer-events-none fixed h-px w-px opacity-0"
            />
          )}
          <PlaybackCard
            playback={playback}
            loading={!playback.playableUrl}
            fallbackDuration={record.duration ?? 0}
            onDeleteAudio={actions.refining ? undefined : () => setDeleteAudioOpen(true)}
            isDeletingAudio={deletingAudio}
          />
          {(playback.preparing || !playback.playableUrl) && !playback.audioError && (
            <p className="text-sm text-app-text-secondary">Preparing audio...</p>
          )}
          {playback.audioError && <ErrorBanner text={playback.audioError} onDismiss={playback.dismissAudioError} />}
        </>
      )}
      {audioDeleted && !localAudioLeft && (
        <Note>
          The audio recording has been permanently deleted. Your transcript, summary and action items are still available.
        </Note>
      )}
      {!audioDeleted && !audioUrl && isLocal && !audioLoading && (
        <Note>
          This recording&apos;s audio file could not be found on this device. Your transcript, summary and action items are still
          shown below.
        </Note>
      )}
      {loading ? (
        <p className="text-center text-sm text-app-text-secondary">Loading transcript…</p>
      ) : (
        <AtPosition store={playback.position}>
          {(currentPosition) => (
            <TranscriptCard
              segments={segments}
              title={refined ? 'Refined Transcript' : 'Transcript'}
              hideSpeaker={!refined}
              currentPosition={currentPosition}
              formatTime={formatPlaybackTime}
              onSeek={playback.onSeek}
              speakers={speakers}
              onRenameSpeakers={refined ? actions.renameSpeakers : undefined}
              savingSpeakers={actions.savingSpeakers}
              refineButton={refineButton}
            />
          )}
        </AtPosition>
      )}
      {!loading && segments.length === 0 && !refined && (
        <p className="flex items-center gap-2 text-sm text-[#B45309]">
          <AlertTriangle size={16} aria-hidden="true" />
          Transcript may have gaps due to your bad network
        </p>
      )}
      <SummaryCard {...actions.summaryCard} />
      <ActionItemsCard {...actions.actionItemsCard} />
      <AttachmentsSection recordingId={id} />
      <AskAssistantPanel recordingTitle={fileName} segments={segments} defaultOpen={section === 'ask-tavik'} />
      {/* Kept while the recording is read again mid-move (it is on the drive by then), so the move's
          result is still shown. */}
      <MoveToCloudButton
        recording={record}
        offered={isLocal && !audioDeleted}
        onMoved={() => {
          invalidateRecordingQueries();
          void navigate('/history');
        }}
      />
      <DeleteRecordingButton onPress={() => setDeleteOpen(true)} />
      {deleteAudioOpen && (
        <ConfirmDialog
          title={deletingAudio ? 'Deleting Audio...' : 'Delete Audio File?'}
          message={deletingAudio ? 'Please wait while we delete the audio file.' : DELETE_AUDIO_MESSAGE}
          confirmLabel="Delete Audio"
          busy={deletingAudio}
          onCancel={() => !deletingAudio && setDeleteAudioOpen(false)}
          onConfirm={() => void confirmDeleteAudio()}
        />
      )}
      {deleteOpen && (
        <ConfirmDialog
          title="Delete Recording"
          message={`Are you sure you want to delete "${fileName}"? This action cannot be undone.`}
          confirmLabel="Delete"
          busy={deleting}
          onCancel={() => setDeleteOpen(false)}
          onConfirm={() => void confirmDelete()}
        />
      )}
      {actions.resultDialog && <RefinementResultDialog result={actions.resultDialog} onClose={actions.closeResultDialog} />}
      {contentError && onDrive && (
        <ModalAlert
          type="error"
          title="Cloud Sync Issue"
          message={cloudErrorText(contentError)}
          buttons={[{ label: 'OK', style: 'primary', onClick: () => void navigate('/history') }]}
          onClose={() => void navigate('/history')}
        />
      )}
    </>
  );
}
