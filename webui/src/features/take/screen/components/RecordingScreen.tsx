import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Camera, Loader, Minimize2, Pause, Play, Shield, Trash2 } from 'react-feather';
import { useNavigate } from 'react-router';
import { openUrl } from '../../../../shared/native/opener';
import { minimizeMainToFloater } from '../../events/floaterWindows';
import { defaultRecordingTitle, recordingController } from '../../recording/recordingController';
import { useRecordingStore, type RecordingStatus } from '../../recording/stores/useRecordingStore';
import { AlertDialog } from '../../../../shared/kit/AlertDialog';
import { DiscardRecordingDialog } from '../../../saving/save-dialog/components/DiscardRecordingDialog';
import { SaveRecordingDialog } from '../../../saving/save-dialog/components/SaveRecordingDialog';
import { saveInBackground } from '../../../saving/saving/sessionSaver';
import type { SaveDestination } from '../../../saving/saving/saveDestination';
import { useAttachPhoto } from '../hooks/useAttachPhoto';
import { formatTimer } from '../utils/formatTimer';
import { MAX_SESSION_ATTACHMENTS } from '../utils/photos';
import { PauseAnnouncement } from '../../recording/components/PauseAnnouncement';
import { LevelStrip } from './LevelStrip';
import { LiveTranscriptPanel } from './LiveTranscriptPanel';

export const MICROPHONE_SETTINGS_URL = 'ms-settings:privacy-microphone';
const MINIMIZE_TOOLTIP = 'Hide the app and show only a small floating control bar — handy mid-meeting or on a screen share';

function openMicrophoneSettings() {
  // There is no such settings page on every system; the help line beside the button says what to do.
  openUrl(MICROPHONE_SETTINGS_URL).catch((error) => console.warn('[recording] could not open the microphone settings:', error));
}

function IdleForm() {
  const navigate = useNavigate();
  const error = useRecordingStore((state) => state.error);
  const micBlocked = useRecordingStore((state) => state.micBlocked);
  return (
    <div className="flex h-full flex-col items-center justify-center">
      <h1 className="sr-only">Recording</h1>
      <div className="flex w-full max-w-md flex-col items-center gap-4">
        {error && (
          <div role="alert" className="w-full rounded-2xl bg-red-50 p-4 text-sm text-red-800">
            <p>{error}</p>
            {micBlocked && (
              <>
                <button
                  type="button"
                  onClick={openMicrophoneSettings}
                  className="mt-3 w-full rounded-xl bg-app-primary px-4 py-2 font-semibold text-white hover:bg-app-primary-dark"
                >
                  Open microphone settings
                </button>
                <p className="mt-3 text-xs">
                  Turn on <strong>Microphone access</strong> and <strong>Let desktop apps access your microphone</strong>, then press Start
                  Recording again.
                </p>
              </>
            )}
          </div>
        )}
        {/* Also after a failed start: this layout has no navigation, so without it the user
            could only restart the program. */}
        <button type="button" onClick={() => void navigate('/')} className="text-sm font-semibold text-app-primary underline">
          Back to Home
        </button>
      </div>
    </div>
  );
}

function RoundControl({
  tooltip,
  label = tooltip,
  onClick,
  className,
  children,
}: {
  tooltip: string;
  /** The control's name, where the tooltip is longer than a name. */
  label?: string;
  onClick: () => void;
  className: string;
  children: ReactNode;
}) {
  return (
    <button type="button" title={tooltip} aria-label={label} onClick={onClick} className={`flex items-center justify-center rounded-full ${className}`}>
      {children}
    </button>
  );
}

function BusyOverlay({ title, text }: { title: string; text: string }) {
  return (
    <div className="fixed inset-0 z-30 flex items-center justify-center bg-black/40">
      <div role="status" className="flex w-72 flex-col items-center gap-2 rounded-3xl bg-app-card p-6 text-center shadow-2xl">
        <Loader size={32} className="animate-busy text-app-primary" aria-hidden="true" />
        <p className="text-lg font-bold text-app-text">{title}</p>
        <p className="text-sm text-app-text-secondary">{text}</p>
      </div>
    </div>
  );
}

function ReviewStep({ onAddAttachment }: { onAddAttachment: () => void }) {
  const navigate = useNavigate();
  const status = useRecordingStore((state) => state.status);
  const previewUrl = useRecordingStore((state) => state.previewUrl);
  const previewSeconds = useRecordingStore((state) => state.previewSeconds);
  const error = useRecordingStore((state) => state.error);
  const attachments = useRecordingStore((state) => state.sessionAttachments);
  const removeSessionAttachment = useRecordingStore((state) => state.removeSessionAttachment);
  const [defaultName] = useState(defaultRecordingTitle);

  const save = (name: string, tags: string[], destination: SaveDestination) => {
    saveInBackground(recordingController, name, tags, destination);
    void navigate('/');
  };
  const noteDraft = useCallback((name: string, tags: string[]) => recordingController.noteDraft(name, tags), []);
  const discard = async () => {
    await recordingController.discard();
    await navigate('/');
  };

  return (
    <SaveRecordingDialog
      defaultName={defaultName}
      previewUrl={previewUrl}
      previewSeconds={previewSeconds}
      saving={status === 'finalizing'}
      error={error}
      canAttachFiles
      attachments={attachments}
      onAddAttachment={onAddAttachment}
      onRemoveAttachment={removeSessionAttachment}
      onDiscard={() => void discard().catch((failure) => console.error('[recording] discard failed:', failure))}
      onSave={save}
      onDraftChange={noteDraft}
    />
  );
}

const REVIEW: ReadonlySet<RecordingStatus> = new Set(['reviewing', 'finalizing']);

function SessionForm() {
  const navigate = useNavigate();
  const status = useRecordingStore((state) => state.status);
  const durationSeconds = useRecordingStore((state) => state.durationSeconds);
  const finalText = useRecordingStore((state) => state.finalText);
  const interimText = useRecordingStore((state) => state.interimText);
  const error = useRecordingStore((state) => state.error);
  const attachments = useRecordingStore((state) => state.sessionAttachments);
  const transcriptNotice = useRecordingStore((state) => state.transcriptNotice);
  const keepNotice = useRecordingStore((state) => state.keepNotice);
  const processingMessage = useRecordingStore((state) => state.processingMessage);
  const photos = useAttachPhoto();
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const content = useRef<HTMLDivElement>(null);
  const controls = useRef<HTMLDivElement>(null);

  const inReview = REVIEW.has(status);
  const live = status === 'recording' || status === 'paused';
  const paused = status === 'paused';
  const covered = status === 'connecting' || status === 'stopping' || inReview || confirmDiscard || photos.limitOpen || photos.photoError !== null;

  // Whatever an overlay covers is out of reach for the keyboard as well as the pointer.
  useEffect(() => {
    content.current?.toggleAttribute('inert', covered);
  }, [covered]);

  const attach = () => void photos.attachPhoto();
  const discard = async () => {
    setConfirmDiscard(false);
    await recordingController.discard();
    await navigate('/');
  };

  return (
    <>
      <div ref={content} className="flex min-h-full flex-col items-center gap-5">
        <header className="flex w-full items-center justify-between">
          <div className="flex items-center gap-2">
            {/* Paused, the dot turns yellow as on the floating bar, and the title says so. */}
            <span className={`h-3 w-3 rounded-full ${paused ? 'bg-yellow-400' : 'bg-[#E85D4F]'}`} aria-hidden="true" />
            <h1 className="text-xl font-bold text-app-text">{paused ? 'Recording paused' : 'Recording'}</h1>
          </div>
          <div className="flex items-center gap-3">
            <span className="flex items-center gap-1 rounded-full bg-green-50 px-3 py-1 text-xs font-semibold text-green-700">
              <Shield size={14} aria-hidden="true" />
              Secure &amp; Encrypted
            </span>
            {live && (
              <RoundControl
                tooltip={MINIMIZE_TOOLTIP}
                label="Minimize to floating bar"
                onClick={() => void minimizeMainToFloater().catch((failure) => console.error('[recording] minimise failed:', failure))}
                className="h-9 w-9 border border-app-border bg-app-card text-app-text hover:bg-app-hover"
              >
                <Minimize2 size={18} aria-hidden="true" />
              </RoundControl>
            )}
          </div>
        </header>

        <PauseAnnouncement status={status} />
        <p className="text-[42px] leading-none font-bold text-app-text tabular-nums" data-testid="recording-timer">
          {formatTimer(durationSeconds)}
        </p>
        <LevelStrip />

        <div ref={controls} className="flex items-center gap-8">
          <RoundControl tooltip="Discard" onClick={() => setConfirmDiscard(true)} className="h-14 w-14 border border-app-border bg-app-card text-app-text hover:bg-app-hover">
            <Trash2 size={22} aria-hidden="true" />
          </RoundControl>
          <RoundControl
            tooltip="Stop"
            onClick={() => void recordingController.stop().catch((failure) => console.error('[recording] stop failed:', failure))}
            className="h-[90px] w-[90px] bg-app-primary shadow-lg hover:bg-app-primary-dark"
          >
            <span className="h-7 w-7 rounded-md bg-white" />
          </RoundControl>
          {status === 'recording' ? (
            <RoundControl tooltip="Pause" onClick={() => recordingController.pause()} className="h-14 w-14 border border-app-border bg-app-card text-app-text hover:bg-app-hover">
              <Pause size={22} aria-hidden="true" />
            </RoundControl>
          ) : (
            <RoundControl
              tooltip="Resume"
              onClick={() => void recordingController.resume().catch((failure) => console.error('[recording] resume failed:', failure))}
              className="h-14 w-14 border border-app-border bg-app-card text-app-text hover:bg-app-hover"
            >
              <Play size={22} aria-hidden="true" />
            </RoundControl>
          )}
        </div>

        {error && !inReview && (
          <p role="alert" className="text-sm text-app-primary-dark">
            {error}
          </p>
        )}
        {keepNotice && (
          <p role="alert" className="w-full max-w-md rounded-2xl bg-red-50 px-4 py-3 text-center text-sm text-red-800">
            {keepNotice}
          </p>
        )}

        <section className="flex w-full max-w-md flex-col items-center gap-2">
          <span className="rounded-full bg-app-primary px-2 py-0.5 text-[10px] font-bold text-white">NEW</span>
          <button
            type="button"
            onClick={attach}
            className="flex w-full items-center justify-center gap-2 rounded-2xl border border-app-border bg-app-card px-4 py-3 font-semibold text-app-text hover:bg-app-hover"
          >
            <Camera size={18} aria-hidden="true" />
            Capture Photo
          </button>
          <p className="text-xs text-app-text-secondary">
            Saved to transcript at the current time · <strong>{formatTimer(durationSeconds)}</strong>
          </p>
          {attachments.length > 0 && (
            <>
              <p className="text-xs text-app-text-secondary">Captured this session · {attachments.length}</p>
              <ul className="flex w-full gap-2 overflow-x-auto pb-1">
                {attachments.map((attachment) => (
                  <li key={attachment.id} className="relative h-[58px] w-[58px] shrink-0 overflow-hidden rounded-lg">
                    <img src={attachment.previewUrl} alt={attachment.fileName} className="h-full w-full object-cover" />
                    <span className="absolute bottom-0.5 left-0.5 rounded bg-black/70 px-1 text-[10px] text-white">
                      {formatTimer(attachment.timestampSec)}
                    </span>
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>

        <LiveTranscriptPanel finalText={finalText} interimText={interimText} notice={transcriptNotice} keepClear={controls} />
      </div>

      {status === 'connecting' && <BusyOverlay title="Connecting..." text="Getting your recording session ready" />}
      {status === 'stopping' && <BusyOverlay title="Processing..." text={processingMessage ?? 'Cleaning audio'} />}
      {inReview && <ReviewStep onAddAttachment={attach} />}
      {confirmDiscard && (
        <DiscardRecordingDialog
          onCancel={() => setConfirmDiscard(false)}
          onConfirm={() => void discard().catch((failure) => console.error('[recording] discard failed:', failure))}
        />
      )}
      {photos.limitOpen && (
        <AlertDialog
          type="info"
          title="Attachment Limit"
          message={`You can attach up to ${MAX_SESSION_ATTACHMENTS} files to a recording. Remove one to add another.`}
          buttons={[{ label: 'OK', style: 'primary', onClick: photos.closeLimit }]}
          onClose={photos.closeLimit}
        />
      )}
      {photos.photoError !== null && (
        <AlertDialog
          type="error"
          title="Photo Error"
          message={photos.photoError}
          buttons={[{ label: 'OK', style: 'primary', onClick: photos.clearPhotoError }]}
          onClose={photos.clearPhotoError}
        />
      )}
    </>
  );
}

/** The main window's view of the one recording session; it never starts one itself. */
export function RecordingScreen() {
  const status = useRecordingStore((state) => state.status);
  return status === 'idle' ? <IdleForm /> : <SessionForm />;
}
