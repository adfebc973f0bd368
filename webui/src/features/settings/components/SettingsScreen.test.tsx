import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { delay, http, HttpResponse } from 'msw';
import type { SaveDestination } from '../../saving/saving/saveDestination';
import { useStoragePreferenceStore } from '../../saving/saving/stores/useStoragePreferenceStore';
import type { FakeNative } from '../../../shared/native/fake';
import { freshFrame, SETTINGS } from '../../../test/frameState';
import { server } from '../../../test/server';
import { adminUser, memberUser, personalUser, renderScreen, signIn } from '../../account/testing/renderScreen';
import { apiBaseUrl } from '../../../shared/config';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import type { User } from '../../../shared/session/types';
import { SettingsScreen } from './SettingsScreen';

let native: FakeNative;
let requests: string[];
const drives = { google: false, onedrive: false };

function service(organization: object = {}) {
  const log = (name: string) => requests.push(name);
  server.use(
    http.get(`${apiBaseUrl}/auth/google/status`, () => HttpResponse.json({ data: { connected: drives.google } })),
    http.get(`${apiBaseUrl}/auth/onedrive/status`, () => HttpResponse.json({ data: { connected: drives.onedrive } })),
    http.get(`${apiBaseUrl}/enterprise/cloud/status`, () => HttpResponse.json({ data: organization })),
    http.get(`${apiBaseUrl}/auth/:drive/authorize`, async ({ params }) => {
      log(`authorize ${String(params.drive)}`);
      await delay(20);
      return HttpResponse.json({ data: { authorization_url: `http://127.0.0.1:8787/oauth/${String(params.drive)}/consent?state=n` } });
    }),
    http.delete(`${apiBaseUrl}/auth/:drive/disconnect`, ({ params }) => {
      log(`disconnect ${String(params.drive)}`);
      drives[params.drive === 'google' ? 'google' : 'onedrive'] = false;
      return HttpResponse.json({ data: { connected: false } });
    }),
  );
}

function renderSettings({ user = personalUser, query = '', preference = 'local' as SaveDestination | string, organization = {} } = {}) {
  signIn(user);
  service(organization);
  useStoragePreferenceStore.setState({ preference: preference as SaveDestination, hydrated: true });
  return renderScreen(<SettingsScreen />, { path: '/settings', at: `/settings${query}`, from: '/' });
}

const option = (title: string) => screen.getByTestId(`storage-option-${title}`);
const openList = () => userEvent.click(screen.getByRole('button', { name: /Storage Location|Organization Storage/ }));

beforeEach(() => {
  requests = [];
  drives.google = false;
  drives.onedrive = false;
  native = freshFrame({}, { commands: { 'opener.open_url': () => null } });
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  native.uninstall();
  vi.useRealTimers();
});

describe('the storage section from Home', () => {
  it('opens and is scrolled to the middle of the view 300 ms after the screen mounts', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    renderSettings({ query: '?openStorageDropdown=true' });
    expect(screen.getByRole('group', { name: 'Storage options' })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(Element.prototype.scrollIntoView).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    expect(vi.mocked(Element.prototype.scrollIntoView).mock.contexts[0]).toHaveProperty('id', 'organization-storage-section');
  });

  it.each(['?openStorageDropdown=1', ''])('stays collapsed and still for "%s"', async (query) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    renderSettings({ query });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByRole('group', { name: 'Storage options' })).not.toBeInTheDocument();
    expect(Element.prototype.scrollIntoView).not.toHaveBeenCalled();
  });

  it('does not scroll once the screen is left before the timer fires', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { unmount } = renderSettings({ query: '?openStorageDropdown=true' });
    await act(() => vi.advanceTimersByTimeAsync(100));
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(Element.prototype.scrollIntoView).not.toHaveBeenCalled();
  });
});

describe('personal storage options', () => {
  it('shows a stored default whose drive is not connected, and clicking it starts the authorisation', async () => {
    renderSettings({ preference: 'onedrive' });
    expect(screen.getByText('Default : OneDrive')).toBeInTheDocument();
    await openList();
    await waitFor(() => expect(requests).toEqual([]));
    expect(option('OneDrive')).toHaveAttribute('data-highlighted', 'true');
    expect(within(option('OneDrive')).getByText('Not Connected')).toBeInTheDocument();
    expect(option('Google Drive')).toHaveAttribute('data-highlighted', 'false');
    expect(option('Local Device')).toHaveAttribute('data-highlighted', 'false');

    await userEvent.click(within(option('OneDrive')).getByRole('button', { name: /OneDrive/ }));
    expect(within(option('OneDrive')).getByText('Connecting…')).toBeInTheDocument();
    await waitFor(() => expect(native.callsOf('opener.open_url')).toHaveLength(1));
    expect(native.callsOf('opener.open_url')[0].args).toEqual({ url: 'http://127.0.0.1:8787/oauth/onedrive/consent?state=n' });
    await waitFor(() => expect(within(option('OneDrive')).getByText('Not Connected')).toBeInTheDocument());
    expect(requests).toEqual(['authorize onedrive']);
    expect(useStoragePreferenceStore.getState().preference).toBe('onedrive');
  });

  it('says "Connection Failed" when a drive cannot connect, and gives the keyboard back to its row', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderSettings({ preference: 'local' });
    server.use(http.get(`${apiBaseUrl}/auth/google/authorize`, () => HttpResponse.json({ message: 'down' }, { status: 503 })));
    await openList();
    const row = within(option('Google Drive')).getByRole('button', { name: /Google Drive/ });
    row.focus();
    const user = userEvent.setup();
    await user.keyboard('{Enter}');
    const notice = await screen.findByRole('alertdialog', { name: 'Connection Failed' });
    expect(notice).toHaveAccessibleDescription('Could not initiate connection to Google Drive. Please try again later.');
    expect(console.warn).toHaveBeenCalledWith('[settings] failed to start drive connect:', expect.anything());
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(row).toHaveFocus();
    expect(within(option('Google Drive')).getByText('Not Connected')).toBeInTheDocument();
  });

  it('reads a stored value outside the three as OneDrive and highlights no row', async () => {
    renderSettings({ preference: 's3' });
    expect(screen.getByText('Default : OneDrive')).toBeInTheDocument();
    await openList();
    for (const title of ['Google Drive', 'OneDrive', 'Local Device']) expect(option(title)).toHaveAttribute('data-highlighted', 'false');
  });

  it('makes an already connected drive the default without a request, and Local Device sets "local"', async () => {
    drives.google = true;
    renderSettings();
    await openList();
    await waitFor(() => expect(within(option('Google Drive')).getByText('Connected')).toBeInTheDocument());
    await userEvent.click(within(option('Google Drive')).getByRole('button', { name: /^Google Drive/ }));
    await waitFor(() => expect(screen.getByText('Default : Google Drive')).toBeInTheDocument());
    expect(native.stores.get(SETTINGS)?.storagePreference).toBe('drive');
    expect(option('Google Drive')).toHaveAttribute('data-highlighted', 'true');

    await userEvent.click(within(option('Local Device')).getByRole('button', { name: /Local Device/ }));
    await waitFor(() => expect(screen.getByText('Default : Local Device')).toBeInTheDocument());
    expect(requests).toEqual([]);
    expect(native.callsOf('opener.open_url')).toHaveLength(0);
  });

  it('falls back to "local" when the default drive is disconnected, and leaves another default alone', async () => {
    drives.google = true;
    drives.onedrive = true;
    renderSettings({ preference: 'drive' });
    const user = userEvent.setup();
    await openList();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Disconnect OneDrive' })).toBeInTheDocument());

    await user.click(screen.getByRole('button', { name: 'Disconnect OneDrive' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Disconnect OneDrive?' });
    expect(dialog).toHaveTextContent(
      'This will remove your OneDrive integration. Recordings currently stored there will no longer sync, and your storage preference will revert to local device.',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(requests).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'Disconnect OneDrive' }));
    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(within(option('OneDrive')).getByText('Not Connected')).toBeInTheDocument());
    expect(useStoragePreferenceStore.getState().preference).toBe('drive');

    await user.click(screen.getByRole('button', { name: 'Disconnect Google Drive' }));
    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(screen.getByText('Default : Local Device')).toBeInTheDocument());
    expect(requests).toEqual(['disconnect onedrive', 'disconnect google']);
  });

  it('keeps a drive connected and the default as it was when the disconnect fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    drives.google = true;
    renderSettings({ preference: 'drive' });
    server.use(http.delete(`${apiBaseUrl}/auth/google/disconnect`, () => HttpResponse.json({}, { status: 500 })));
    await openList();
    await userEvent.click(await screen.findByRole('button', { name: 'Disconnect Google Drive' }));
    await userEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(warn).toHaveBeenCalledWith('[settings] failed to disconnect drive:', expect.anything()));
    expect(within(option('Google Drive')).getByText('Connected')).toBeInTheDocument();
    expect(useStoragePreferenceStore.getState().preference).toBe('drive');
  });
});

describe('organisation storage', () => {
  it.each<[string, User, object, string, string[]]>([
    ['managed storage when requires_own_s3 is missing', memberUser, { provider: 'onedrive', connected: false, s3_connected: false }, 'Connected: TavikDrive', ['TavikDrive']],
    ['managed storage beside a connected drive', memberUser, { provider: 'google_drive', connected: true, requires_own_s3: false }, 'Connected: TavikDrive', ['Google Drive', 'TavikDrive']],
    ['own S3 that is connected', memberUser, { provider: 'onedrive', connected: false, s3_connected: true, requires_own_s3: true }, 'Connected: S3', ['S3']],
    ['own S3 not connected and no drive', memberUser, { provider: 'onedrive', connected: false, s3_connected: false, requires_own_s3: true }, 'Not connected', ['Local Device', 'No storage connected']],
  ])('%s', async (_, user, organization, subtitle, rows) => {
    renderSettings({ user, organization });
    await openList();
    expect(await screen.findByText(subtitle)).toBeInTheDocument();
    const group = screen.getByRole('group', { name: 'Storage options' });
    expect(within(group).getAllByTestId(/^storage-option-/).map((row) => row.dataset.testid?.replace('storage-option-', ''))).toEqual(rows);
    for (const row of rows) {
      const enabled = row === 'Local Device';
      expect(within(option(row)).getAllByRole('button')[0]).toHaveProperty('disabled', !enabled);
    }
    if (rows.includes('Google Drive')) expect(option('Google Drive')).toHaveAttribute('data-highlighted', 'false');
  });

  it('tells a member and an admin who sets storage up, and gives the admin the web dashboard', async () => {
    const organization = { provider: 'onedrive', connected: false, s3_connected: false, requires_own_s3: true };
    const first = renderSettings({ user: memberUser, organization });
    await openList();
    expect(await screen.findByText('Your admin has not connected storage yet')).toBeInTheDocument();
    const info = screen.getByRole('button', { name: 'About organization storage' });
    // Beside the section's toggle, not inside it.
    expect(info.closest('button, [role="button"]')).toBe(info);
    expect(info.parentElement!.closest('button')).toBeNull();
    await userEvent.click(info);
    expect(screen.getByRole('note')).toHaveTextContent('Contact your enterprise admin to manage storage.');
    expect(screen.getByRole('button', { name: 'Organization Storage' })).toHaveAttribute('aria-expanded', 'true');
    first.unmount();

    renderSettings({ user: adminUser, organization });
    await openList();
    expect(await screen.findByText('Connect storage from the web dashboard')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'About organization storage' }));
    expect(screen.getByRole('group', { name: 'Storage options' })).toBeInTheDocument();
    await userEvent.click(within(screen.getByRole('note')).getByRole('button', { name: 'Enterprise Console' }));
    expect(screen.queryByRole('note')).not.toBeInTheDocument();
    await waitFor(() => expect(native.callsOf('opener.open_url')).toHaveLength(1));
    expect(native.callsOf('opener.open_url')[0].args).toEqual({ url: expect.stringMatching(/\/login\?token=session-token$/) });
  });
});

describe('the rest of the screen', () => {
  it.each<[User, string, string | null, string]>([
    [{ ...personalUser, name: 'Jo Demo' }, 'Jo Demo', 'jo@zorpavello.test', 'J'],
    [{ ...personalUser, name: null }, 'jo@zorpavello.test', null, 'J'],
    [{ ...personalUser, name: null, email: null }, 'Account', null, 'U'],
  ])('account card of %j', async (user, title, second, initial) => {
    renderSettings({ user });
    const card = screen.getAllByRole('button').find((button) => button.textContent?.includes(title) && button.textContent.startsWith(initial));
    expect(card).toBeDefined();
    expect(card!.textContent).toBe(`${initial}${title}${second ?? ''}`);
    // The screen has read the program's version before the test ends.
    expect(await screen.findByText('Version 0.2.1')).toBeInTheDocument();
  });

  it('shows the version line and leads to the information screens', async () => {
    renderSettings();
    expect(await screen.findByText('Version 0.2.1')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: /Terms of Service/ }));
    expect(screen.getByTestId('location')).toHaveTextContent('/terms-of-service');
  });

  it('logs out after the confirmation', async () => {
    renderSettings();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Log Out/ }));
    await user.click(within(screen.getByRole('alertdialog', { name: 'Log Out' })).getByRole('button', { name: 'Log Out' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/login'));
    expect(useAuthStore.getState().token).toBeNull();
  });
});
