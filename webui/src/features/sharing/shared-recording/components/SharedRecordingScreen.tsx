import { useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { AlertCircle, Calendar, Clock, Paperclip, User } from 'react-feather';
import { useNavigate, useParams } from 'react-router';
import { ScreenHeader } from '../../../../shared/kit/ScreenHeader';
import { openWebLink, webAddressOf } from '../../../../shared/kit/webLinks';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { PlaybackCard } from '../../../library/details/components/PlaybackCard';
import { usePlayback } from '../../../library/details/hooks/usePlayback';
import { ActionItemsCard } from '../../../library/cards/ActionItemsCard';
import { actionItemsNoneFound } from '../../../library/cards/contentFilters';
import { AtPosition } from '../../../library/cards/positionStore';
import { SummaryCard } from '../../../library/cards/SummaryCard';
import { TranscriptCard } from '../../../library/cards/TranscriptCard';
import { formatPlaybackTime } from '../../../library/records/recordingFormats';
import type { RecordingAttachment } from '../../../library/recordings/api/fetchAttachments';
import { fetchSharedRecording, sharedRecordingKey } from '../../sharing/api/fetchSharedRecording';
import { formatSharedDate, readSharedRecording, type SharedRecordingView } from '../utils/sharedRecording';

const INVALID_LINK = 'This share link is invalid or has expired.';
const nothing = () => undefined;

function AttachmentTile({ attachment }: { attachment: RecordingAttachment }) {
  const name = attachment.file_name || 'Attachment';
  const isImage = typeof attachment.content_type === 'string' && attachment.content_type.startsWith('image/');
  const web = webAddressOf(attachment.url);
  return (
    <a
      href={web ?? undefined}
      target="_blank"
      rel="noreferrer noopener"
      title={name}
      aria-label={name}
      onClick={(event) => {
        // Opened in the system browser, and only when it is a web address.
        event.preventDefault();
        openWebLink(attachment.url);
      }}
      className="relative flex h-[76px] w-[76px] items-center justify-center overflow-hidden rounded-xl border border-app-border bg-app-hover"
    >
      {isImage && web !== null ? (
        <img src={web} alt="" className="h-full w-full object-cover" />
      ) : (
        <Paperclip size={22} className="text-app-text-secondary" aria-hidden="true" />
      )}
      <span className="absolute bottom-1 left-1 rounded bg-black/60 px-1 text-[10px] font-semibold text-white">
        {formatPlaybackTime(Number(attachment.timestamp_sec ?? 0))}
      </span>
    </a>
  );
}

function SharedRecordingContent({ view }: { view: SharedRecordingView }) {
  const playback = usePlayback(view.audioUrl, view.title, view.duration);
  const [showingEnglishSummary, setShowingEnglishSummary] = useState(false);
  const [showingEnglishActionItems, setShowingEnglishActionItems] = useState(false);
  const canTranslateSummary = view.englishSummary !== null && view.summary !== null;
  const canTranslateActionItems = (view.englishActionItems?.length ?? 0) > 0 && view.actionItems.length > 0;

  return (
    <div className="mx-auto flex w-full max-w-[672px] flex-col gap-4 py-6">
      <section className="rounded-2xl border border-app-border bg-app-card p-5">
        <h2 className="text-[20px] font-bold text-app-text">{view.title}</h2>
        <div className="mt-2 flex flex-wrap items-center gap-x-4 gap-y-1 text-[13px] text-app-text-secondary">
          {view.sharedBy !== null && (
            <span className="flex items-center gap-1.5">
              <User size={14} aria-hidden="true" />
              {`Shared by ${view.sharedBy}`}
            </span>
          )}
          <span className="flex items-center gap-1.5">
            <Calendar size={14} aria-hidden="true" />
            {formatSharedDate(view.createdAt)}
          </span>
          <span className="flex items-center gap-1.5">
            <Clock size={14} aria-hidden="true" />
            {formatPlaybackTime(view.duration)}
          </span>
        </div>
        {view.tags.length > 0 && (
          <ul aria-label="Tags" className="mt-3 flex flex-wrap gap-2">
            {view.tags.map((tag, index) => (
              <li key={`${index}:${tag}`} className="rounded-full bg-app-hover px-3 py-0.5 text-[12px] font-semibold text-app-text-secondary">
                {tag}
              </li>
            ))}
          </ul>
        )}
      </section>

      {view.audioUrl !== null && (
        <>
          <audio {...playback.element} data-testid="shared-audio" className="pointer-events-none fixed h-px w-px opacity-0" />
          <PlaybackCard playback={playback} />
          {playback.audioError && (
            <p role="alert" className="rounded-xl border border-red-200 bg-red-50 px-4 py-3 text-[14px] text-red-700">
              {playback.audioError}
            </p>
          )}
        </>
      )}

      <AtPosition store={playback.position}>
        {(currentPosition) => (
          <TranscriptCard
            segments={view.segments}
            title={view.title}
            hideSpeaker={view.speakers.length < 2}
            currentPosition={currentPosition}
            formatTime={formatPlaybackTime}
            onSeek={view.audioUrl !== null ? playback.onSeek : nothing}
            speakers={view.speakers}
            savingSpeakers={false}
          />
        )}
      </AtPosition>

      <SummaryCard
        isSummarizing={false}
        summary={showingEnglishSummary && canTranslateSummary ? view.englishSummary : view.summary}
        onRegenerate={nothing}
        canRegenerate={false}
        canTranslate={canTranslateSummary}
        isTranslating={false}
        showingTranslation={showingEnglishSummary}
        onTranslate={() => setShowingEnglishSummary(!showingEnglishSummary)}
      />
      <ActionItemsCard
        isGenerating={false}
        actionItems={showingEnglishActionItems && canTranslateActionItems ? view.englishActionItems : view.actionItems}
        canRegenerate={false}
        onRegenerate={nothing}
        noneFound={actionItemsNoneFound({ actionItems: view.actionItems, summary: view.summary })}
        canTranslate={canTranslateActionItems}
        isTranslating={false}
        showingTranslation={showingEnglishActionItems}
        onTranslate={() => setShowingEnglishActionItems(!showingEnglishActionItems)}
      />

      {view.shownAttachments.length > 0 && (
        <section className="rounded-2xl border border-app-border bg-white p-4">
          <div className="mb-3 flex items-center gap-2">
            <Paperclip size={18} className="text-app-primary" aria-hidden="true" />
            <h3 className="font-semibold text-app-text">Attachments</h3>
            <span className="text-[13px] text-app-text-secondary">{view.shownAttachments.length}</span>
          </div>
          <div className="flex flex-wrap gap-2">
            {view.shownAttachments.map((attachment, index) => (
              <AttachmentTile key={`${String(attachment.id)}-${index}`} attachment={attachment} />
            ))}
          </div>
        </section>
      )}
    </div>
  );
}

/** A recording someone shared by link, read-only. */
export function SharedRecordingScreen() {
  const { token = '' } = useParams();
  const navigate = useNavigate();
  const goHome = () => void navigate('/');
  const shared = useQuery({
    queryKey: sharedRecordingKey(token),
    queryFn: () => fetchSharedRecording(token),
    enabled: token !== '',
    retry: false,
  });
  const view = useMemo(() => (shared.data ? readSharedRecording(shared.data) : null), [shared.data]);

  let body;
  if (shared.isPending && token !== '') {
    body = (
      <div role="status" className="flex flex-1 flex-col items-center justify-center gap-3 text-app-text-secondary">
        <span className="h-8 w-8 animate-spin rounded-full border-2 border-app-border border-t-app-primary" aria-hidden="true" />
        <p>Loading shared recording...</p>
      </div>
    );
  } else if (view === null) {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 px-6 text-center">
        <AlertCircle size={56} className="text-red-500" aria-hidden="true" />
        <h2 className="text-[20px] font-bold text-app-text">Unable to Load</h2>
        <p className="max-w-[420px] text-[14px] text-app-text-secondary">
          {shared.isError ? errorText(shared.error, INVALID_LINK) : INVALID_LINK}
        </p>
        <button
          type="button"
          onClick={goHome}
          className="mt-2 rounded-xl bg-app-primary px-6 py-2.5 text-[14px] font-semibold text-white hover:bg-app-primary-dark"
        >
          Go Home
        </button>
      </div>
    );
  } else {
    body = (
      <div className="min-h-0 flex-1 overflow-y-auto">
        {/* Each token gets its own playback, errors and toggles. */}
        <SharedRecordingContent key={token} view={view} />
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader title="Shared Recording" onBack={goHome} />
      {body}
    </div>
  );
}
