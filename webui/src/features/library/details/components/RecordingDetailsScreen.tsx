import { useEffect, useState, type ReactNode } from 'react';
import { AlertTriangle } from 'react-feather';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import { ScreenHeader } from '../../../../shared/kit/ScreenHeader';
import { cloudErrorText, errorText } from '../../../../shared/session/utils/errorTexts';
import { AskAssistantPanel } from '../../../ai/assistant/components/AskAssistantPanel';
import { AttachmentsSection } from '../../attachments/components/AttachmentsSection';
import { DeleteRecordingButton } from '../../attachments/components/DeleteRecordingButton';
import { MoveToCloudButton } from '../../attachments/components/MoveToCloudButton';
import { ActionItemsCard } from '../../cards/ActionItemsCard';
import { AtPosition } from '../../cards/positionStore';
import { SummaryCard } from '../../cards/SummaryCard';
import { RecordingHeader } from '../../cards/RecordingHeader';
import { TranscriptCard } from '../../cards/TranscriptCard';
import { ConfirmDialog } from '../../actions/components/ConfirmDialog';
import { AlertDialog } from '../../../../shared/kit/AlertDialog';
import { recordingTags, type RecordingRecord } from '../../records/records';
import { formatPlaybackTime } from '../../records/recordingFormats';
import { invalidateRecordingQueries } from '../../../saving/parked/utils/invalidateRecordingQueries';
import { useAudioDeletion } from '../hooks/useAudioDeletion';
import { useContentActions } from '../hooks/useContentActions';
import { useDetailsContent } from '../hooks/useDetailsContent';
import { useDetailsRecord } from '../hooks/useDetailsRecord';
import { useLocalAudioRemoval } from '../hooks/useLocalAudioRemoval';
import { usePlayback } from '../hooks/usePlayback';
import { useRecordingDeletion } from '../hooks/useRecordingDeletion';
import { renameRecordingOrParked } from '../utils/renameRecordingOrParked';
import { PlaybackCard } from './PlaybackCard';
import { RefinementBanner, RefinementResultDialog } from './RefinementBanner';

export { LOCAL_AUDIO_LEFT } from '../hooks/useLocalAudioRemoval';

const CONTENT_FALLBACK = "Could not load this recording's transcript, summary, or audio.";
const DELETE_AUDIO_MESSAGE = [
  'The audio file cannot be recovered after deletion.',
  'Your transcript, summary, action items, attachments and recording information will remain available.',
  'Refining the transcript re-processes the original audio, so this recording can no longer be refined once the audio is deleted.',
].join('\n\n');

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
  const shown = useDetailsContent(record);
  const { isLocal, content, segments, speakers, summary, actionItems, refined, audioUrl, audioLoading } = shown;
  const [error, setError] = useState<string | null>(null);
  const localRemoval = useLocalAudioRemoval(id, record, shown.owner, shown.localAudio, setError);
  const audioDeletion = useAudioDeletion({
    id,
    record,
    // Playback is made below: what it plays depends on whether the audio is deleted.
    stopPlayback: () => playback.stop(),
    removeLocalAudio: isLocal ? localRemoval.removeLocalAudio : null,
    setError,
  });
  const recordingDeletion = useRecordingDeletion(id, record, setError);
  const audioDeleted = audioDeletion.deletedNow || record.is_audio_file_deleted === true;
  const fileName = record.file_name ?? '';
  const playback = usePlayback(audioDeleted ? null : audioUrl, fileName, record.duration ?? 0);
  const actions = useContentActions({
    record,
    audioUrl,
    segments,
    summary,
    actionItems,
    contentLanguage: shown.contentLanguage,
    contentLoading: content.isPending,
    setError,
  });

  useEffect(() => {
    if (!section) return;
    document.getElementById(`section-${section}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }, [section]);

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
      onRename={(name) => renameRecordingOrParked(id, record, name)}
      recording={record}
    />
  );

  if (!shown.availableHere) {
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
  const contentError = shown.contentLoadFailed ? errorText(content.error, CONTENT_FALLBACK) : null;
  return (
    <>
      {error && <ErrorBanner text={error} onDismiss={() => setError(null)} />}
      {contentError && !shown.onDrive && (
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
            onDeleteAudio={actions.refining ? undefined : audioDeletion.ask}
            isDeletingAudio={audioDeletion.deleting}
          />
          {(playback.preparing || !playback.playableUrl) && !playback.audioError && (
            <p className="text-sm text-app-text-secondary">Preparing audio...</p>
          )}
          {playback.audioError && <ErrorBanner text={playback.audioError} onDismiss={playback.dismissAudioError} />}
        </>
      )}
      {audioDeleted && !localRemoval.localAudioLeft && (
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
      <DeleteRecordingButton onPress={recordingDeletion.ask} />
      {audioDeletion.confirming && (
        <ConfirmDialog
          title={audioDeletion.deleting ? 'Deleting Audio...' : 'Delete Audio File?'}
          message={audioDeletion.deleting ? 'Please wait while we delete the audio file.' : DELETE_AUDIO_MESSAGE}
          confirmLabel="Delete Audio"
          busy={audioDeletion.deleting}
          onCancel={audioDeletion.cancel}
          onConfirm={() => void audioDeletion.confirm()}
        />
      )}
      {recordingDeletion.confirming && (
        <ConfirmDialog
          title="Delete Recording"
          message={`Are you sure you want to delete "${fileName}"? This action cannot be undone.`}
          confirmLabel="Delete"
          busy={recordingDeletion.deleting}
          onCancel={recordingDeletion.cancel}
          onConfirm={() => void recordingDeletion.confirm()}
        />
      )}
      {actions.resultDialog && <RefinementResultDialog result={actions.resultDialog} onClose={actions.closeResultDialog} />}
      {contentError && shown.onDrive && (
        <AlertDialog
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
