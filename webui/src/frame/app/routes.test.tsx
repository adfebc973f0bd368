import { screen, waitFor } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { server } from '../../test/server';
import { freshFrame } from '../../test/frameState';
import { renderRoutes } from '../../test/renderRoutes';
import type { FakeNative } from '../../native/fake';
import { apiBaseUrl } from '../config';
import { useAuthStore } from '../session/stores/useAuthStore';

let native: FakeNative;
beforeEach(() => {
  native = freshFrame();
  // The screens' own data is not what this table is about: every request gets an empty answer.
  server.use(http.all(`${apiBaseUrl}/*`, () => HttpResponse.json({ data: null })));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => native.uninstall());

// path, what only its screen shows, whether the bottom navigation is there, where it leads signed out.
it.each([
  ['/floater', 'Start Recording', false, '/floater'],
  ['/login', 'Record • Transcribe • Summarize', false, '/login'],
  ['/register', 'Create Account', false, '/register'],
  ['/', 'Ready to Record?', true, '/login'],
  ['/settings', 'Storage Location', true, '/login'],
  // Outside the guard on purpose: a take that outlived its session is still reviewed and saved.
  ['/recording', 'Back to Home', false, '/recording'],
  ['/account', 'Email Notifications', false, '/login'],
  ['/history', 'My Recordings', false, '/login'],
  ['/recordings/r1', 'Recording Details', false, '/login'],
  ['/shared/tok', 'Shared Recording', false, '/login'],
  ['/action-items', 'Action Items', false, '/login'],
  ['/about', 'About Zorpavello', false, '/login'],
  ['/faqs', 'Does it work without internet?', false, '/login'],
  ['/privacy-policy', 'Privacy Policy', false, '/login'],
  ['/terms-of-service', 'Terms of Service', false, '/login'],
  ['/contact-us', 'Contact Us', false, '/login'],
])('%s shows its screen (%j), the bottom navigation: %j; signed out it leads to %s', async (path, marker, nav, signedOut) => {
  useAuthStore.setState({ token: 'tok', user: { id: 1, name: 'Jo', email: 'jo@zorpavello.test' }, hydrated: true });
  const view = await renderRoutes(path);
  expect((await screen.findAllByText(marker)).length).toBeGreaterThan(0);
  expect(screen.getByTestId('location')).toHaveTextContent(path);
  expect(screen.queryByRole('button', { name: 'History' }) !== null).toBe(nav);
  view.unmount();

  useAuthStore.setState({ token: null, user: null, hydrated: true });
  await renderRoutes(path);
  await waitFor(() => expect(screen.getByTestId('location').textContent).toBe(signedOut));
  expect(screen.queryByRole('button', { name: 'History' })).not.toBeInTheDocument();
});
