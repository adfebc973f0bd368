import { lazy, useState, type ComponentType } from 'react';

export type LazyScreen = ComponentType & { preload: () => Promise<unknown> };

/**
 * A route's screen in a chunk of its own, loaded when the route first renders or when `preload`
 * asks earlier. Once the chunk is in, the screen renders at once without suspending. A chunk
 * that fails to load throws at render, into the error boundary.
 */
export function lazyScreen<M>(load: () => Promise<M>, pick: (module: M) => ComponentType): LazyScreen {
  let loaded: ComponentType | null = null;
  let loading: Promise<{ default: ComponentType }> | null = null;
  const preload = () =>
    (loading ??= load().then((module) => {
      loaded = pick(module);
      return { default: loaded };
    }));
  const Suspending = lazy(preload);
  function Screen() {
    // Fixed for the life of this instance, so that it never remounts when the chunk comes in.
    const [Loaded] = useState(() => loaded);
    return Loaded ? <Loaded /> : <Suspending />;
  }
  return Object.assign(Screen, { preload });
}
