import { QueryClientProvider } from '@tanstack/react-query';
import { useEffect } from 'react';
import { HashRouter } from 'react-router';
import { WindowNotices } from '../kit/WindowNotices';
import { queryClient } from '../session/queryClient';
import { AppRoutes } from './AppRoutes';
import { ErrorBoundary } from './ErrorBoundary';
import { RouteFollower } from './RouteFollower';
import { startWindow } from './startWindow';

export function AppRoot() {
  useEffect(() => {
    startWindow();
  }, []);
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <HashRouter>
          <RouteFollower />
          <AppRoutes />
        </HashRouter>
        <WindowNotices />
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
