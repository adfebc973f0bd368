import type { ReactNode } from 'react';
import { usePositionSelector, type PositionStore } from './positionStore';

/** Renders its children with the audio's position; only this part follows the time updates. */
export function AtPosition({ store, children }: { store: PositionStore; children: (seconds: number) => ReactNode }) {
  return children(usePositionSelector(store, (seconds) => seconds));
}
