import { CheckCircle, FileText, Globe, Upload } from 'react-feather';
import { ModalCard } from '../../../shared/kit/ModalCard';
import { MAX_IMPORT_BYTES, unsupportedFileText } from '../importFlow';
import type { ImportPhase } from '../stores/useUploadStore';
import { importPhaseText, isImportBusy } from '../utils/importTexts';

export interface UploadRecordingDialogProps {
  fileName: string;
  fileSizeBytes: number | null;
  /** The language's display text. */
  language: string;
  phase: ImportPhase;
  progress: number | null;
  error: string | null;
  onChooseFile: () => void;
  onConfirm: () => void;
  onCancel: () => void;
}

const MIB = 1_048_576;

export function importSizeText(sizeBytes: number | null): string {
  if (sizeBytes) return `${(sizeBytes / MIB).toFixed(1)} MB`;
  return `WAV, MP3 or M4A · max ${MAX_IMPORT_BYTES / MIB} MB`;
}

/** The picked file and where its upload and transcription stand. */
export function UploadRecordingDialog({
  fileName,
  fileSizeBytes,
  language,
  phase,
  progress,
  error,
  onChooseFile,
  onConfirm,
  onCancel,
}: UploadRecordingDialogProps) {
  const busy = isImportBusy(phase);
  // A file of another type is refused as it is picked: no size, no check mark, nothing to upload.
  const refused = unsupportedFileText(fileName);
  const shownError = refused ?? (phase === 'error' ? error : null);
  // No figure while the service transcribes: the bar then says "under way", not "nothing done".
  const indeterminate = progress === null;
  const percent = progress ?? 0;
  const status = `${importPhaseText(phase, fileName)}${percent !== 0 ? ` ${percent}%` : ''}`;
  return (
    <ModalCard
      labelledBy="upload-recording-title"
      onEscape={onCancel}
      layerClassName="z-40 items-center px-4"
      className="w-full max-w-[448px] rounded-2xl bg-app-card p-6 shadow-xl"
    >
      <h2 id="upload-recording-title" className="text-lg font-bold text-app-text">
        Upload Recording
      </h2>
      <p className="mt-1 text-sm text-app-text-secondary">We&apos;ll transcribe it, then you can review and save it like any other recording.</p>
      <p className="mt-3 flex items-center gap-1.5 text-sm text-app-text-secondary">
        <Globe size={15} aria-hidden="true" />
        <span>
          Transcribing in <strong className="text-app-text">{language}</strong>
        </span>
      </p>

      <button
        type="button"
        onClick={onChooseFile}
        disabled={busy}
        className="mt-4 flex w-full items-center gap-3 rounded-xl border border-solid border-[#E0494A] bg-[#FDF2F2] p-3 text-left disabled:opacity-70"
      >
        <FileText size={22} color="#E0494A" aria-hidden="true" />
        <span className="min-w-0 flex-1">
          <span className="block truncate font-semibold text-app-text">{fileName}</span>
          <span className="block text-xs text-app-text-secondary">{importSizeText(refused ? null : fileSizeBytes)}</span>
        </span>
        {!refused && <CheckCircle size={20} color="#E0494A" aria-hidden="true" data-testid="file-accepted" />}
      </button>

      {busy && (
        <div className="mt-4">
          <div
            role="progressbar"
            aria-label="Upload progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={indeterminate ? undefined : percent}
            className="h-1.5 w-full overflow-hidden rounded-full bg-app-bg"
          >
            {indeterminate ? (
              <div data-testid="progress-under-way" className="h-full w-1/3 animate-under-way rounded-full bg-[#E0494A]" />
            ) : (
              <div className="h-full rounded-full bg-[#E0494A] transition-[width] duration-300" style={{ width: `${percent}%` }} />
            )}
          </div>
          <p className="mt-1.5 text-xs text-app-text-secondary" aria-live="polite">
            {status}
          </p>
        </div>
      )}

      {shownError && (
        <p role="alert" className="mt-3 text-sm text-app-primary-dark">
          {shownError}
        </p>
      )}

      <button
        type="button"
        onClick={onConfirm}
        disabled={busy || refused !== null}
        aria-label={busy ? 'Uploading' : undefined}
        className={`mt-5 flex w-full items-center justify-center gap-2 rounded-xl py-3 font-bold text-white ${busy ? 'bg-[#E5E7EB]' : 'bg-[#E0494A] hover:brightness-95 disabled:opacity-50'}`}
      >
        {busy ? (
          <span className="h-4 w-4 animate-spin rounded-full border-2 border-gray-400 border-t-transparent" aria-hidden="true" />
        ) : (
          <>
            <Upload size={16} aria-hidden="true" />
            Upload &amp; Transcribe
          </>
        )}
      </button>
      <button type="button" onClick={onCancel} className="mt-2 w-full py-2 text-sm text-app-text-secondary hover:text-app-text">
        Cancel
      </button>
    </ModalCard>
  );
}
