import { lazy, Suspense, useEffect } from 'react';
import { HashRouter } from 'react-router';
import { currentWindowLabel } from '../shared/native/core';
import { WindowNotices } from '../shared/kit/WindowNotices';
import { AppRoutes } from './AppRoutes';
import { ErrorBoundary } from './ErrorBoundary';
import { RouteFollower } from './RouteFollower';
import { startWindow } from './startWindow';

// The query cache serves the main window's screens. The floating bar reads nothing from it, so
// it loads neither the cache nor the library behind it.
const QueryCacheProvider = lazy(() => import('./QueryCacheProvider').then((m) => ({ default: m.QueryCacheProvider })));

export function AppRoot() {
  useEffect(() => {
    startWindow();
  }, []);
  const content = (
    <>
      <HashRouter>
        <RouteFollower />
        <AppRoutes />
      </HashRouter>
      <WindowNotices />
    </>
  );
  return (
    <ErrorBoundary>
      {currentWindowLabel() === 'main' ? (
        <Suspense fallback={null}>
          <QueryCacheProvider>{content}</QueryCacheProvider>
        </Suspense>
      ) : (
        content
      )}
    </ErrorBoundary>
  );
}
