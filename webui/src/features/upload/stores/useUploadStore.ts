import { create } from 'zustand';
import type { TranscriptEntry } from '../../library/records/records';

// The audio-file import's state. Sign-out resets it; the import flow adds its calls around it.
export type ImportPhase = 'idle' | 'reading' | 'uploading' | 'transcribing' | 'ready' | 'saving' | 'error';

export interface UploadState {
  phase: ImportPhase;
  progress: number | null;
  fileName: string | null;
  filePath: string | null;
  jobId: string | null;
  durationSeconds: number;
  transcript: TranscriptEntry[];
  error: string | null;
}

export const INITIAL_UPLOAD_STATE: UploadState = {
  phase: 'idle',
  progress: null,
  fileName: null,
  filePath: null,
  jobId: null,
  durationSeconds: 0,
  transcript: [],
  error: null,
};

interface UploadActions {
  set: (fields: Partial<UploadState>) => void;
  reset: () => void;
}

export const useUploadStore = create<UploadState & UploadActions>()((set) => ({
  ...INITIAL_UPLOAD_STATE,
  set: (fields) => set(fields),
  reset: () => set({ ...INITIAL_UPLOAD_STATE, transcript: [] }),
}));
