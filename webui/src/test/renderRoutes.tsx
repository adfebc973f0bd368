import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { AppRoutes, preloadScreensForTests } from '../app/AppRoutes';
import { RouteFollower } from '../app/RouteFollower';
import { queryClient } from '../shared/session/queryClient';

function LocationProbe() {
  const location = useLocation();
  return <output data-testid="location">{location.pathname}</output>;
}

/**
 * The frame's routes at `path`, as the root mounts them, with the current path readable. The
 * screens' chunks are loaded first, so that every screen renders at once as in a warm window.
 */
export async function renderRoutes(path: string) {
  await preloadScreensForTests();
  return render(
    <QueryClientProvider client={queryClient}>
      <MemoryRouter initialEntries={[path]}>
        <RouteFollower />
        <AppRoutes />
        <LocationProbe />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}
