import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Check, Copy, Download, Globe, Link, Loader, Lock, Plus, RefreshCw, Trash2, X } from 'react-feather';
import { useClipboardCopy } from '../../../../shared/kit/useClipboardCopy';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import type { RecordingRecord } from '../../../library/records/records';
import { ModalSheet } from '../../../../shared/kit/ModalSheet';
import { TextField } from '../../../../shared/kit/TextField';
import { isGoogleDriveRecording, isOneDriveRecording } from '../../../library/records/locations';
import { loggableError } from '../../../library/recordings/utils/loggableError';
import { fetchShareLink } from '../api/fetchShareLink';
import { generateShareLink } from '../api/generateShareLink';
import { shownLink } from '../api/shareInfo';
import { uploadAndShare } from '../api/uploadAndShare';
import { readLocalShareFiles, saveRecordingAudio } from '../utils/shareAudio';
import { restrictedReaders, SHARE_EMAIL_PATTERN } from '../utils/shareEmails';
import { RoundIconButton } from '../../../../shared/kit/RoundIconButton';

export interface ShareDialogProps {
  recording: RecordingRecord;
  /** The service has deleted this recording's audio file. */
  audioDeleted?: boolean;
  onClose: () => void;
}

const ACCENT = '#E85D4F';
const RED = '#EF4444';
const VISIBLE_CHIPS = 4;

function Spinner() {
  return <Loader size={16} className="animate-spin" aria-hidden="true" />;
}

const CREATE_FAILED_TEXT = 'Failed to generate link. Please try again.';

function createFailure(error: unknown, recording: RecordingRecord): string {
  const text = errorText(error, CREATE_FAILED_TEXT);
  if (!text.toLowerCase().includes('unable to download')) return text;
  return isGoogleDriveRecording(recording) || isOneDriveRecording(recording)
    ? 'Please connect to your drive to share recording.'
    : 'Resource not connected';
}

/** Shares a recording as a public or restricted link, or as a copy of its audio file. */
export function ShareDialog({ recording, audioDeleted = false, onClose }: ShareDialogProps) {
  const id = String(recording.id);
  const isLocal = recording.file_location === 'local';
  const [isPublic, setPublic] = useState(true);
  const [emails, setEmails] = useState<string[]>([]);
  const [emailInput, setEmailInput] = useState('');
  const [emailError, setEmailError] = useState<string | null>(null);
  const [showAll, setShowAll] = useState(false);
  // Only a link that matches the switch and the list is ever on display.
  const [link, setLink] = useState<string | null>(null);
  const [loadingLink, setLoadingLink] = useState(true);
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [preparingAudio, setPreparingAudio] = useState(false);
  // Said once a link is made; emptied before the next try, so that each new link is said again.
  const [created, setCreated] = useState(false);
  const [linksMade, setLinksMade] = useState(0);
  const linkField = useRef<HTMLInputElement>(null);
  const { copied, copy } = useClipboardCopy();

  useEffect(() => {
    let cancelled = false;
    fetchShareLink(id)
      .then((info) => {
        // An answer without a link (`{}` among them) means the recording has none yet.
        if (cancelled || !info || !shownLink(info)) return;
        setLink(shownLink(info));
        setPublic(info.is_public === true);
        if (Array.isArray(info.allowed_emails) && info.allowed_emails.length > 0) setEmails(info.allowed_emails);
      })
      .catch((failure: unknown) => console.error('[ShareDialog] Failed to fetch existing share link:', loggableError(failure)))
      .finally(() => {
        if (!cancelled) setLoadingLink(false);
      });
    return () => {
      cancelled = true;
    };
  }, [id]);

  const accessChanged = () => {
    setLink(null);
    setCreated(false);
  };

  // The button that made the link is gone or busy: the keyboard goes on from the new link.
  useEffect(() => {
    if (linksMade > 0) linkField.current?.focus();
  }, [linksMade]);

  const toggleAccess = () => {
    setPublic((value) => !value);
    accessChanged();
  };

  const addEmail = () => {
    const email = emailInput.trim();
    if (email === '') return;
    if (!SHARE_EMAIL_PATTERN.test(email)) return setEmailError('Invalid email address');
    if (emails.includes(email)) return setEmailError('Email already added');
    setEmails((list) => [email, ...list]);
    setEmailInput('');
    setEmailError(null);
    accessChanged();
  };

  const removeEmail = (email: string) => {
    setEmails((list) => list.filter((entry) => entry !== email));
    accessChanged();
  };

  const create = async (regenerate: boolean) => {
    if (generating) return;
    if (!isPublic && emails.length === 0) {
      setError('Please add at least one email for restricted access.');
      return;
    }
    setGenerating(true);
    setError(null);
    setCreated(false);
    const allowedEmails = isPublic ? [] : restrictedReaders(emails, useAuthStore.getState().user?.email);
    try {
      let answer;
      if (isLocal) {
        if (audioDeleted) throw new Error("This recording's audio file was deleted, so a share link can no longer be created for it.");
        const files = await readLocalShareFiles(recording);
        answer = await uploadAndShare({
          recordingId: id,
          audioBytes: files.audio,
          audioFileName: 'recording.wav',
          title: recording.file_name ?? '',
          durationSeconds: recording.duration ?? 0,
          segments: files.segments,
          summary: files.summary,
          actionItems: files.actionItems,
          allowedEmails,
          regenerate,
        });
      } else {
        answer = await generateShareLink(id, { allowedEmails, regenerate });
      }
      const made = shownLink(answer);
      if (!made) throw new Error(CREATE_FAILED_TEXT);
      setLink(made);
      setCreated(true);
      setLinksMade((n) => n + 1);
    } catch (failure) {
      setError(createFailure(failure, recording));
    } finally {
      setGenerating(false);
    }
  };

  const shareAudio = async () => {
    setPreparingAudio(true);
    setError(null);
    try {
      if (audioDeleted) throw new Error("This recording's audio file was deleted.");
      await saveRecordingAudio(recording);
    } catch (failure) {
      setError(errorText(failure, 'Could not download the audio file.'));
    } finally {
      setPreparingAudio(false);
    }
  };

  const onEmailKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    addEmail();
  };

  const chips = showAll ? emails : emails.slice(0, VISIBLE_CHIPS);

  return (
    <ModalSheet labelledBy="share-dialog-title" onClose={onClose} closeOnBackdrop className="gap-4 overflow-y-auto p-6">
      <div className="flex items-center gap-2">
        <Link size={20} color={ACCENT} aria-hidden="true" />
        <h2 id="share-dialog-title" className="flex-1 text-lg font-bold text-app-text">
          Share Recording
        </h2>
        <RoundIconButton label="Close" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </RoundIconButton>
      </div>
      <p className="text-sm text-app-text-secondary">Share "{recording.file_name ?? ''}" with others.</p>

      <div className="flex items-center gap-3 rounded-xl border border-app-border p-3">
        {isPublic ? <Globe size={20} color={ACCENT} aria-hidden="true" /> : <Lock size={20} color="#6B7280" aria-hidden="true" />}
        <div className="flex-1">
          <p id="share-access-title" className="text-sm font-semibold text-app-text">
            {isPublic ? 'Public link' : 'Restricted Access'}
          </p>
          <p className="text-xs text-app-text-secondary">{isPublic ? 'Anyone with the link can listen' : 'Only specified emails can access'}</p>
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={isPublic}
          aria-label="Public link"
          disabled={loadingLink || generating}
          onClick={toggleAccess}
          className={`relative h-6 w-11 rounded-full transition-colors disabled:opacity-50 ${isPublic ? 'bg-app-primary' : 'bg-gray-300'}`}
        >
          <span className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all ${isPublic ? 'left-[22px]' : 'left-0.5'}`} />
        </button>
      </div>

      {!isPublic && (
        <div className="flex flex-col gap-2">
          <p className="text-sm font-semibold text-app-text">Allowed Users</p>
          <TextField
            id="share-email"
            type="email"
            aria-label="Email address"
            placeholder="Enter email address"
            value={emailInput}
            error={emailError}
            errorClassName="text-xs text-[#EF4444]"
            onChange={(event) => {
              setEmailInput(event.target.value);
              setEmailError(null);
            }}
            onKeyDown={onEmailKey}
            className="flex-1 rounded-lg border bg-white px-3 py-2 text-sm text-app-text"
            style={{ borderColor: emailError ? RED : undefined }}
            beside={
              <button
                type="button"
                aria-label="Add email"
                onClick={addEmail}
                className="flex h-10 w-10 items-center justify-center rounded-lg text-white"
                style={{ background: ACCENT }}
              >
                <Plus size={18} aria-hidden="true" />
              </button>
            }
          />
          {emails.length > 0 && (
            <ul className="flex flex-wrap gap-1.5" aria-label="Allowed users">
              {chips.map((email) => (
                <li key={email} className="flex items-center gap-1 rounded-full border border-app-border bg-app-bg py-0.5 pr-1 pl-2.5 text-xs text-app-text">
                  {email}
                  <button
                    type="button"
                    aria-label={`Remove ${email}`}
                    onClick={() => removeEmail(email)}
                    className="flex h-4 w-4 items-center justify-center rounded-full hover:bg-app-hover"
                  >
                    <X size={10} aria-hidden="true" />
                  </button>
                </li>
              ))}
              {emails.length > VISIBLE_CHIPS && (
                <li>
                  <button
                    type="button"
                    aria-label={showAll ? 'Show Less' : 'Show all addresses'}
                    onClick={() => setShowAll((value) => !value)}
                    className="rounded-full border border-app-border px-2.5 py-0.5 text-xs text-app-text-secondary hover:bg-app-hover"
                  >
                    {showAll ? 'Show Less' : '...'}
                  </button>
                </li>
              )}
            </ul>
          )}
        </div>
      )}

      <div className="flex flex-col gap-2">
        {loadingLink ? (
          <p className="flex items-center gap-2 text-sm text-app-text-secondary" role="status">
            <Spinner />
            Loading share link...
          </p>
        ) : link ? (
          <>
            <div className="flex gap-2">
              <input
                ref={linkField}
                readOnly
                aria-label="Share link"
                value={link}
                onFocus={(event) => event.target.select()}
                className="min-w-0 flex-1 rounded-lg border border-app-border bg-white px-3 py-2 text-sm text-app-text"
              />
              <button
                type="button"
                aria-label={copied ? 'Copied' : 'Copy link'}
                onClick={() => copy(link, () => linkField.current?.select())}
                className="flex h-10 w-10 items-center justify-center rounded-lg border border-app-border"
                style={copied ? { background: '#10B981', color: 'white', borderColor: '#10B981' } : undefined}
              >
                {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
              </button>
            </div>
            <button
              type="button"
              // Busy, not disabled: a disabled button would drop the keyboard's focus.
              aria-disabled={generating}
              onClick={() => void create(true)}
              className="flex w-full items-center justify-center gap-2 rounded-xl border border-app-border py-2.5 text-sm font-semibold text-app-text hover:bg-app-hover disabled:opacity-60 aria-disabled:opacity-60"
            >
              {generating ? <Spinner /> : <RefreshCw size={16} aria-hidden="true" />}
              {generating ? 'Regenerating...' : 'Regenerate Link'}
            </button>
          </>
        ) : (
          <button
            type="button"
            disabled={!isPublic && emails.length === 0}
            aria-disabled={generating}
            onClick={() => void create(false)}
            className="flex w-full items-center justify-center gap-2 rounded-xl py-2.5 text-sm font-semibold text-white disabled:opacity-60 aria-disabled:opacity-60"
            style={{ background: ACCENT }}
          >
            {generating ? <Spinner /> : <Link size={16} aria-hidden="true" />}
            {generating ? 'Creating Link...' : 'Create Share Link'}
          </button>
        )}
        <p role="status" className="sr-only">
          {created ? 'Link created' : ''}
        </p>
        {error && (
          <p className="text-sm" style={{ color: RED }} role="alert">
            {error}
          </p>
        )}
      </div>

      <hr className="border-app-border" />

      {audioDeleted ? (
        <div className="flex items-center justify-center gap-2 rounded-xl bg-gray-100 py-2.5 text-sm text-gray-400">
          <Trash2 size={16} aria-hidden="true" />
          Audio file deleted
        </div>
      ) : (
        <button
          type="button"
          disabled={preparingAudio}
          onClick={() => void shareAudio()}
          className="flex w-full items-center justify-center gap-2 rounded-xl border border-app-border py-2.5 text-sm font-semibold text-app-text hover:bg-app-hover disabled:opacity-60"
        >
          {preparingAudio ? <Spinner /> : <Download size={16} aria-hidden="true" />}
          {preparingAudio ? 'Preparing Audio...' : 'Share Audio File Directly'}
        </button>
      )}
    </ModalSheet>
  );
}
