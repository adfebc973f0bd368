import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { server } from '../test/server';
import { freshFrame } from '../test/frameState';
import { renderRoutes } from '../test/renderRoutes';
import type { FakeNative } from '../shared/native/fake';
import { apiBaseUrl } from '../shared/config';
import { useAuthStore } from '../shared/session/stores/useAuthStore';

let native: FakeNative;
beforeEach(() => {
  native = freshFrame();
  // The screens' own data is not what this table is about: every request gets an empty answer.
  server.use(http.all(`${apiBaseUrl}/*`, () => HttpResponse.json({ data: null })));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => native.uninstall());

// path, what only its screen shows, whether the bottom navigation is there, where it leads signed
// out, the screen's name in the window title, and where the focus lands: the screen's heading, or
// the field a sign-in screen focuses itself.
it.each([
  ['/floater', 'Start Recording', false, '/floater', 'Floating Bar', null],
  ['/login', 'Record • Transcribe • Summarize', false, '/login', 'Sign In', 'Email'],
  ['/register', 'Create Account', false, '/register', 'Create Account', 'Name'],
  ['/', 'Ready to Record?', true, '/login', 'Home', 'Home'],
  ['/settings', 'Storage Location', true, '/login', 'Settings', 'Settings'],
  // Outside the guard on purpose: a take that outlived its session is still reviewed and saved.
  ['/recording', 'Back to Home', false, '/recording', 'Recording', 'Recording'],
  ['/account', 'Email Notifications', false, '/login', 'Account', 'Account'],
  ['/history', 'My Recordings', false, '/login', 'My Recordings', 'My Recordings'],
  ['/recordings/r1', 'Recording Details', false, '/login', 'Recording Details', 'Recording Details'],
  ['/shared/tok', 'Shared Recording', false, '/login', 'Shared Recording', 'Shared Recording'],
  ['/action-items', 'Action Items', false, '/login', 'Action Items', 'Action Items'],
  ['/about', 'About Zorpavello', false, '/login', 'About', 'About Zorpavello'],
  ['/faqs', 'Does it work without internet?', false, '/login', 'FAQs', 'FAQs'],
  ['/privacy-policy', 'Privacy Policy', false, '/login', 'Privacy Policy', 'Privacy Policy'],
  ['/terms-of-service', 'Terms of Service', false, '/login', 'Terms of Service', 'Terms of Service'],
  ['/contact-us', 'Contact Us', false, '/login', 'Contact Us', 'Contact Us'],
])('%s shows its screen (%j), the bottom navigation: %j; signed out it leads to %s', async (path, marker, nav, signedOut, title, focus) => {
  useAuthStore.setState({ token: 'tok', user: { id: 1, name: 'Jo', email: 'jo@zorpavello.test' }, hydrated: true });
  const view = await renderRoutes(path);
  expect((await screen.findAllByText(marker)).length).toBeGreaterThan(0);
  expect(screen.getByTestId('location')).toHaveTextContent(path);
  expect(screen.queryByRole('button', { name: 'History' }) !== null).toBe(nav);
  expect(document.title).toBe(`${title} – Zorpavello`);
  if (focus === null) expect(document.activeElement).toBe(document.body);
  else if (focus === 'Email' || focus === 'Name') expect(screen.getByRole('textbox', { name: new RegExp(focus) })).toHaveFocus();
  else await waitFor(() => expect(screen.getByRole('heading', { level: 1, name: focus })).toHaveFocus());
  view.unmount();

  useAuthStore.setState({ token: null, user: null, hydrated: true });
  await renderRoutes(path);
  await waitFor(() => expect(screen.getByTestId('location').textContent).toBe(signedOut));
  expect(screen.queryByRole('button', { name: 'History' })).not.toBeInTheDocument();
});

it('a change of screen moves the focus to the new heading, even from a control that stays', async () => {
  useAuthStore.setState({ token: 'tok', user: { id: 1, name: 'Jo', email: 'jo@zorpavello.test' }, hydrated: true });
  await renderRoutes('/settings');
  const user = userEvent.setup();
  const home = screen.getByRole('button', { name: 'Home' });
  await user.click(home);
  await waitFor(() => expect(screen.getByRole('heading', { level: 1, name: 'Home' })).toHaveFocus());
  expect(document.title).toBe('Home – Zorpavello');
  await user.click(screen.getByRole('button', { name: 'History' }));
  await waitFor(() => expect(screen.getByRole('heading', { level: 1, name: 'My Recordings' })).toHaveFocus());
  expect(document.title).toBe('My Recordings – Zorpavello');
});
