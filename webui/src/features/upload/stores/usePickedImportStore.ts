import { create } from 'zustand';

/** The file picked for import, as the dialogs show it; the import itself starts only on confirm. */
export interface PickedImportFile {
  path: string;
  fileName: string;
  /** From the shell's file metadata; null when it could not be read. */
  sizeBytes: number | null;
}

interface PickedImportState {
  picked: PickedImportFile | null;
  filePicked: (file: PickedImportFile) => void;
  fileForgotten: () => void;
}

// Kept outside any screen, so that leaving Home mid-import keeps the dialog with its progress,
// its Cancel and a later error. Sign-out forgets it with the import.
export const usePickedImportStore = create<PickedImportState>()((set) => ({
  picked: null,
  filePicked: (file) => set({ picked: file }),
  fileForgotten: () => set({ picked: null }),
}));
