import { useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { languageDisplayName } from '../../../frame/languages/languageList';
import { useLanguageStore } from '../../../frame/session/stores/useLanguageStore';
import { stat } from '../../../native/fs';
import { SaveRecordingDialog } from '../../save-dialog/components/SaveRecordingDialog';
import { discardImport, fileNameOfPath, pickAudioFile, saveImportedRecording, startImport } from '../importFlow';
import { useUploadStore } from '../stores/useUploadStore';
import { defaultImportName, isImportBusy } from '../utils/importTexts';
import { UploadRecordingDialog } from './UploadRecordingDialog';

interface PickedFile {
  path: string;
  fileName: string;
  sizeBytes: number | null;
}

export interface UploadTriggerControl {
  onClick: () => void;
  busy: boolean;
}

/** The way into the audio-file import: the file dialog, the upload dialog, then the Save dialog. */
export function UploadRecordingTrigger({ renderTrigger }: { renderTrigger?: (control: UploadTriggerControl) => ReactNode }) {
  const navigate = useNavigate();
  const phase = useUploadStore((s) => s.phase);
  const progress = useUploadStore((s) => s.progress);
  const error = useUploadStore((s) => s.error);
  const storedName = useUploadStore((s) => s.fileName);
  const language = useLanguageStore((s) => s.language);
  const [picked, setPicked] = useState<PickedFile | null>(null);
  const busy = isImportBusy(phase);
  const reviewing = phase === 'ready' || phase === 'saving';

  const pick = async () => {
    const path = await pickAudioFile();
    if (!path) return;
    let sizeBytes: number | null = null;
    try {
      sizeBytes = (await stat(path)).size;
    } catch {
      // The dialog shows the accepted formats in place of the size.
    }
    setPicked({ path, fileName: fileNameOfPath(path), sizeBytes });
  };
  const onPick = () => {
    pick().catch((failure: unknown) => console.error('[upload] the file dialog failed:', failure));
  };
  const forget = () => {
    void discardImport();
    setPicked(null);
  };

  return (
    <>
      {renderTrigger ? (
        renderTrigger({ onClick: onPick, busy })
      ) : (
        <button
          type="button"
          onClick={onPick}
          disabled={busy}
          className="rounded-full border border-app-primary px-4 py-2 text-sm font-semibold text-app-primary disabled:opacity-50"
        >
          Upload a recording
        </button>
      )}
      {picked && !reviewing && (
        <UploadRecordingDialog
          fileName={picked.fileName}
          fileSizeBytes={picked.sizeBytes}
          language={languageDisplayName(language)}
          phase={phase}
          progress={progress}
          error={error}
          onChooseFile={onPick}
          onConfirm={() => void startImport(picked.path)}
          onCancel={forget}
        />
      )}
      {reviewing && (
        <SaveRecordingDialog
          defaultName={defaultImportName(storedName)}
          saving={phase === 'saving'}
          error={error}
          onDiscard={forget}
          onSave={(name, tags, destination) => {
            void saveImportedRecording(name, tags, destination).then((saved) => {
              if (!saved) return;
              setPicked(null);
              void navigate('/history');
            });
          }}
        />
      )}
    </>
  );
}
