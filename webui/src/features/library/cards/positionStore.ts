// The audio's position as a small store: a time update reaches only the components that read
// it, not the whole screen around them.
import { useSyncExternalStore, type ReactNode } from 'react';

export interface PositionStore {
  get: () => number;
  set: (seconds: number) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createPositionStore(initial = 0): PositionStore {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (seconds) => {
      if (seconds === value) return;
      value = seconds;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** What `select` makes of the position; the caller re-renders only when that changes. */
export function usePositionSelector<T>(store: PositionStore, select: (seconds: number) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

/** Renders its children with the audio's position: only this part follows the time updates. */
export function AtPosition({ store, children }: { store: PositionStore; children: (seconds: number) => ReactNode }) {
  return children(usePositionSelector(store, (seconds) => seconds));
}
