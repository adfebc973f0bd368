import { lazy, Suspense, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { languageDisplayName } from '../../../shared/languages/languageList';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import { stat } from '../../../shared/native/fs';
import { usePickedImportStore } from '../stores/usePickedImportStore';
import { useUploadStore } from '../stores/useUploadStore';
import { defaultImportName, isImportBusy } from '../utils/importTexts';

// The import's code and its dialogs load with the first press of the trigger (or with the main
// window's later steps), not with the screen that shows the trigger.
const importFlow = () => import('../importFlow');
const UploadRecordingDialog = lazy(() => import('./UploadRecordingDialog').then((m) => ({ default: m.UploadRecordingDialog })));
const SaveRecordingDialog = lazy(() =>
  import('../../saving/save-dialog/components/SaveRecordingDialog').then((m) => ({ default: m.SaveRecordingDialog })),
);

export interface UploadTriggerControl {
  onClick: () => void;
  busy: boolean;
}

async function pickFile(): Promise<void> {
  const { fileNameOfPath, pickAudioFile } = await importFlow();
  const path = await pickAudioFile();
  if (!path) return;
  let sizeBytes: number | null = null;
  try {
    sizeBytes = (await stat(path)).size;
  } catch {
    // The dialog shows the accepted formats in place of the size.
  }
  usePickedImportStore.getState().filePicked({ path, fileName: fileNameOfPath(path), sizeBytes });
}

const onPick = () => {
  pickFile().catch((failure: unknown) => console.error('[upload] the file dialog failed:', failure));
};

/** The way into the audio-file import: the control that opens the file dialog. */
export function UploadRecordingTrigger({ renderTrigger }: { renderTrigger?: (control: UploadTriggerControl) => ReactNode }) {
  const busy = useUploadStore((s) => isImportBusy(s.phase));
  return renderTrigger ? (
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
  );
}

/**
 * The import's dialogs: the upload dialog for the picked file, then the Save dialog. The main
 * window hosts them beside its routes, so they outlive the screen the import started from.
 */
export function ImportDialogs() {
  const navigate = useNavigate();
  const picked = usePickedImportStore((s) => s.picked);
  const phase = useUploadStore((s) => s.phase);
  const progress = useUploadStore((s) => s.progress);
  const error = useUploadStore((s) => s.error);
  const storedName = useUploadStore((s) => s.fileName);
  const language = useLanguageStore((s) => s.language);
  const reviewing = phase === 'ready' || phase === 'saving';
  if (!picked && !reviewing) return null;

  const forget = () => {
    void importFlow().then(({ discardImport }) => discardImport());
    usePickedImportStore.getState().fileForgotten();
  };

  return (
    <Suspense fallback={null}>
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
              usePickedImportStore.getState().fileForgotten();
              void navigate('/history');
            });
          }}
        />
      )}
    </Suspense>
  );
}
