import { lazy, useState, type ComponentType } from 'react';

export type LazyScreen<P extends object = object> = ComponentType<P> & { preload: () => Promise<unknown> };

/**
 * A route's screen (or a provider around them) in a chunk of its own, loaded when it first
 * renders or when `preload` asks earlier. Once the chunk is in, the screen renders at once
 * without suspending. A chunk that fails to load throws at render, into the error boundary.
 */
export function lazyScreen<M, P extends object = object>(
  load: () => Promise<M>,
  pick: (module: M) => ComponentType<P>,
): LazyScreen<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<{ default: ComponentType<P> }> | null = null;
  const preload = () =>
    (loading ??= load().then((module) => {
      loaded = pick(module);
      return { default: loaded };
    }));
  // lazy's own type takes the props with their ref; a screen's props carry none.
  const Suspending = lazy(preload) as unknown as ComponentType<P>;
  function Screen(props: P) {
    // Fixed for the life of this instance, so that it never remounts when the chunk comes in.
    const [Loaded] = useState(() => loaded);
    return Loaded ? <Loaded {...props} /> : <Suspending {...props} />;
  }
  return Object.assign(Screen, { preload });
}
