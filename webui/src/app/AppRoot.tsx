import { Suspense, useEffect } from 'react';
import { HashRouter } from 'react-router';
import { currentWindowLabel } from '../shared/native/core';
import { WindowNotices } from '../shared/kit/WindowNotices';
import { AppRoutes } from './AppRoutes';
import { ErrorBoundary } from './ErrorBoundary';
import { RouteFollower } from './RouteFollower';
import { QueryCacheProvider } from './firstScreens';
import { startWindow } from './startWindow';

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
