import { lazy, Suspense, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { languageDisplayName } from '../../../frame/languages/languageList';
import { useLanguageStore } from '../../../frame/session/stores/useLanguageStore';
import { stat } from '../../../native/fs';
import { useUploadStore } from '../stores/useUploadStore';
import { defaultImportName, isImportBusy } from '../utils/importTexts';

// The import's code and its dialogs load with the first press of the trigger (or with the main
// window's later steps), not with the screen that shows the trigger.
const importFlow = () => import('../importFlow');
const UploadRecordingDialog = lazy(() => import('./UploadRecordingDialog').then((m) => ({ default: m.UploadRecordingDialog })));
const SaveRecordingDialog = lazy(() =>
  import('../../save-dialog/components/SaveRecordingDialog').then((m) => ({ default: m.SaveRecordingDialog })),
);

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
    const { fileNameOfPath, pickAudioFile } = await importFlow();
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
    void importFlow().then(({ discardImport }) => discardImport());
    setPicked(null);
  };

  return (
    <Suspense fallback={null}>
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
          onConfirm={() => void importFlow().then(({ startImport }) => startImport(picked.path))}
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
            void importFlow().then(({ saveImportedRecording }) => saveImportedRecording(name, tags, destination)).then((saved) => {
              if (!saved) return;
              setPicked(null);
              void navigate('/history');
            });
          }}
        />
      )}
    </Suspense>
  );
}
