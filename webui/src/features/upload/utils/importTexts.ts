import { MAX_RECORDING_NAME_LENGTH } from '../../library/records/records';
import type { ImportPhase } from '../stores/useUploadStore';

export function importPhaseText(phase: ImportPhase, fileName: string | null | undefined): string {
  switch (phase) {
    case 'reading':
      return 'Preparing...';
    case 'uploading':
      return `Uploading ${fileName ?? ''}...`;
    case 'transcribing':
      return 'Transcribing... this can take a few minutes.';
    default:
      return '';
  }
}

/** The Save dialog's first name for an import: the file name without its last extension. */
export function defaultImportName(fileName: string | null | undefined): string {
  if (!fileName) return 'Uploaded recording';
  return fileName.replace(/\.[^.]+$/, '').slice(0, MAX_RECORDING_NAME_LENGTH);
}

export const isImportBusy = (phase: ImportPhase) => phase === 'reading' || phase === 'uploading' || phase === 'transcribing';

/** Why a picked file is not imported: its extension (lower-cased) is none of the audio types. */
export const unsupportedTypeText = (extension: string) => `Unsupported file type ".${extension}". Use WAV, MP3 or M4A.`;
