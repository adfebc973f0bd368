// Renders one frame screen the way the root does: the shared query cache and a router, with a
// signed-in user, so tests see the screen and the path it leads to.
import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { queryClient } from '../../session/queryClient';
import { useAuthStore } from '../../session/stores/useAuthStore';
import type { User } from '../../session/types';

export const personalUser: User = { id: 7, name: 'Jo Demo', email: 'jo@zorpavello.test', tandc: true, effective_plan: 'pro' };
export const memberUser: User = { ...personalUser, id: 8, effective_plan: 'Enterprise', role: 'enterprise_member' };
export const adminUser: User = { ...personalUser, id: 9, effective_plan: 'enterprise', role: 'enterprise_admin' };

export function signIn(user: User | null = personalUser, token = 'session-token') {
  useAuthStore.setState({ token, user, hydrated: true });
}

function Where() {
  const location = useLocation();
  return <output data-testid="location">{location.pathname + location.search}</output>;
}

/** `path` is where the screen is mounted; other paths render only the location probe. */
export function renderScreen(screen: ReactElement, { path = '/', at = path, from }: { path?: string; at?: string; from?: string } = {}) {
  const entries = from ? [from, at] : [at];
  return render(
    <QueryClientProvider client={queryClient}>
      <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
        <Routes>
          <Route path={path} element={screen} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}
