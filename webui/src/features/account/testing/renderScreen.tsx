// Renders one frame screen the way the root does: the shared query cache and a router, with a
// signed-in user, so tests see the screen and the path it leads to.
import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import type { ReactElement } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { server } from '../../../test/server';
import { apiBaseUrl } from '../../../shared/config';
import { queryClient } from '../../../shared/session/queryClient';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import type { User } from '../../../shared/session/types';

export const personalUser: User = { id: 7, name: 'Jo Demo', email: 'jo@zorpavello.test', tandc: true, effective_plan: 'pro' };
export const memberUser: User = { ...personalUser, id: 8, effective_plan: 'Enterprise', role: 'enterprise_member' };
export const adminUser: User = { ...personalUser, id: 9, effective_plan: 'enterprise', role: 'enterprise_admin' };

/** The service as Home meets it at mount; a test overrides the rows it is about. */
export function serveHome(user: User = personalUser, drives: { onedrive: boolean; google: boolean } = { onedrive: false, google: false }) {
  server.use(
    http.get(`${apiBaseUrl}/table/user_data`, () => HttpResponse.json({ data: { data: user } })),
    http.get(`${apiBaseUrl}/database/stats`, () => HttpResponse.json({ data: { monthly_recordings_count: 3, recording_time: 12.5 } })),
    http.get(`${apiBaseUrl}/action-items`, () => HttpResponse.json({ data: { items: [], pagination: { total_items: 0 } } })),
    http.get(`${apiBaseUrl}/auth/onedrive/status`, () => HttpResponse.json({ data: { connected: drives.onedrive } })),
    http.get(`${apiBaseUrl}/auth/google/status`, () => HttpResponse.json({ data: { connected: drives.google } })),
  );
}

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
