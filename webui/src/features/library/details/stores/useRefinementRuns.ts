import { create } from 'zustand';

export interface ResultDialog {
  type: 'success' | 'error';
  title: string;
  message: string;
}

/** One refinement under way, by recording id; it outlives the screen that started it. */
export interface RefinementRun {
  step: string;
  percent: number;
  /** Set when the flow ended, for the screen that shows it; the run is dropped 800 ms later. */
  result: ResultDialog | null;
}

interface RefinementRunsState {
  runs: Readonly<Record<string, RefinementRun>>;
  runStarted: (id: string) => void;
  stepReached: (id: string, step: string, percent: number) => void;
  runEnded: (id: string, result: ResultDialog) => void;
  runCleared: (id: string) => void;
}

const changed = (runs: Readonly<Record<string, RefinementRun>>, id: string, fields: Partial<RefinementRun>) =>
  runs[id] ? { runs: { ...runs, [id]: { ...runs[id], ...fields } } } : {};

export const useRefinementRuns = create<RefinementRunsState>()((set) => ({
  runs: {},
  runStarted: (id) => set(({ runs }) => ({ runs: { ...runs, [id]: { step: '', percent: 0, result: null } } })),
  stepReached: (id, step, percent) => set(({ runs }) => changed(runs, id, { step, percent })),
  runEnded: (id, result) => set(({ runs }) => changed(runs, id, { result })),
  runCleared: (id) =>
    set(({ runs }) => {
      const rest = { ...runs };
      delete rest[id];
      return { runs: rest };
    }),
}));
