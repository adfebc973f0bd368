import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { delay, http, HttpResponse } from 'msw';
import { useRecordingStore } from '../../take/recording/stores/useRecordingStore';
import { usePendingSyncStore } from '../../saving/parked/stores/usePendingSyncStore';
import { useUploadStore } from '../../upload/stores/useUploadStore';
import type { PendingSyncEntry } from '../../saving/parked/parkedEntry';
import type { FakeNative } from '../../../shared/native/fake';
import { freshFrame } from '../../../test/frameState';
import { server } from '../../../test/server';
import { adminUser, memberUser, personalUser, renderScreen, serveHome, signIn } from '../../account/testing/renderScreen';
import { apiBaseUrl } from '../../../shared/config';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import type { User } from '../../../shared/session/types';
import { storageCardText, MANAGED_STORAGE_LINE } from '../utils/storageCardText';
import { HomeScreen } from './HomeScreen';

let native: FakeNative;
const drives = { onedrive: false, google: false };

function renderHome(user: User = personalUser, ...overrides: Parameters<typeof server.use>) {
  signIn(user);
  serveHome(user, drives);
  server.use(...overrides);
  renderScreen(<HomeScreen />, { path: '/' });
  return userEvent.setup();
}

const parked = (count: number) => Array.from({ length: count }, (_, i) => ({ id: `p${i}` }) as PendingSyncEntry);

beforeEach(() => {
  drives.onedrive = false;
  drives.google = false;
  native = freshFrame({}, { commands: { 'opener.open_url': () => null, 'dialog.open': () => null } });
  usePendingSyncStore.setState({ entries: [], syncing: false, delivering: [] });
  useRecordingStore.getState().setSaveFailure(null);
});
afterEach(() => {
  native.uninstall();
  vi.useRealTimers();
});

describe('month figures', () => {
  it('read empty and "0" while loading, then the answer with the minutes rounded half up', async () => {
    renderHome(
      personalUser,
      http.get(`${apiBaseUrl}/database/stats`, async () => {
        await delay(50);
        return HttpResponse.json({ data: { monthly_recordings_count: 4, recording_time: 12.49 } });
      }),
    );
    expect(screen.getByTestId('meetings-figure')).toHaveTextContent(/^$/);
    expect(screen.getByTestId('minutes-figure')).toHaveTextContent('0');
    await waitFor(() => expect(screen.getByTestId('meetings-figure')).toHaveTextContent('4'));
    expect(screen.getByTestId('minutes-figure')).toHaveTextContent('12');
  });

  it('rounds a half minute up', async () => {
    renderHome();
    await waitFor(() => expect(screen.getByTestId('minutes-figure')).toHaveTextContent('13'));
    expect(screen.getByTestId('meetings-figure')).toHaveTextContent('3');
  });

  it('read 0 and 0 once the query has given up after its retries', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    signIn();
    serveHome(personalUser, drives);
    let tries = 0;
    server.use(
      http.get(`${apiBaseUrl}/database/stats`, () => {
        tries += 1;
        return HttpResponse.json({ message: 'down' }, { status: 500 });
      }),
    );
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderScreen(<HomeScreen />, { path: '/' });
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(tries).toBe(4);
    expect(screen.getByTestId('meetings-figure')).toHaveTextContent('0');
    expect(screen.getByTestId('minutes-figure')).toHaveTextContent('0');
  });
});

describe('header badges', () => {
  it('counts parked recordings and says when they sync', async () => {
    renderHome();
    expect(screen.queryByText(/waiting to sync|Syncing/)).not.toBeInTheDocument();
    const cases: [number, boolean, string][] = [
      [1, false, '1 recording waiting to sync'],
      [3, false, '3 recordings waiting to sync'],
      [2, true, 'Syncing 2 recordings…'],
    ];
    for (const [count, syncing, text] of cases) {
      act(() => usePendingSyncStore.setState({ entries: parked(count), syncing }));
      expect(screen.getByText(text)).toHaveAttribute(
        'title',
        "Saved on this device while offline. They'll be added to your account automatically once you're connected.",
      );
    }
    act(() => usePendingSyncStore.setState({ entries: [], syncing: false }));
    expect(screen.queryByText(/waiting to sync|Syncing/)).not.toBeInTheDocument();
    // A save's own first try is under way: not yet waiting for a sync.
    act(() => usePendingSyncStore.setState({ entries: parked(2), delivering: ['p1'] }));
    expect(screen.getByText('1 recording waiting to sync')).toBeInTheDocument();
  });

  it('shows "Offline" and hides the language row while the network is gone; recording stays available', async () => {
    const onLine = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const user = renderHome();
    expect(screen.getByText('Offline')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^Language:/ })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Start Recording' })).toBeEnabled();
    await user.click(screen.getByRole('button', { name: 'Account menu' }));
    await user.click(screen.getByRole('menuitem', { name: 'Language' }));
    expect(screen.getByRole('dialog', { name: 'Language' })).toBeInTheDocument();

    onLine.mockReturnValue(true);
    act(() => void window.dispatchEvent(new Event('online')));
    expect(screen.queryByText('Offline')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Language: English' })).toBeInTheDocument();
  });

  it('has the round upload button beside Start Recording, dimmed while an import is busy', async () => {
    const user = renderHome();
    const upload = screen.getByRole('button', { name: 'Upload a recording' });
    expect(upload).toHaveAttribute('title', 'Upload a recording');
    expect(upload.previousElementSibling).toBe(screen.getByRole('button', { name: 'Start Recording' }));
    act(() => useUploadStore.getState().set({ phase: 'transcribing' }));
    expect(upload).toBeDisabled();
    act(() => useUploadStore.getState().set({ phase: 'error' }));
    await user.click(upload);
    // The import's code loads with the press, then the file dialog opens.
    await waitFor(() => expect(native.callsOf('dialog.open')).toHaveLength(1));
  });
});

describe('storage card', () => {
  const none = { oneDriveConnected: false, googleConnected: false, s3Connected: false, managedStorage: false };
  it.each([
    ['member, managed', { ...none, managedStorage: true }, true, false, ['Organization Storage', MANAGED_STORAGE_LINE, 'View', false]],
    ['member, drive', { ...none, googleConnected: true }, true, false, ['Organization Storage', 'Organization cloud storage is connected', 'View', false]],
    ['member, nothing', none, true, false, ['Organization Storage', 'Contact your admin to configure storage', 'View', false]],
    ['admin, managed', { ...none, managedStorage: true }, true, true, ['Organization Storage', MANAGED_STORAGE_LINE, 'Manage', false]],
    ['admin, S3', { ...none, s3Connected: true }, true, true, ['Organization Storage', 'Organization cloud storage is connected', 'Manage', false]],
    ['admin, nothing', none, true, true, ['Connect Organization Drive', 'Connect cloud storage for your organization', 'Connect', true]],
    ['personal, OneDrive', { ...none, oneDriveConnected: true }, false, false, ['OneDrive', 'Recordings will be saved here', 'Manage', false]],
    ['personal, Google only', { ...none, googleConnected: true }, false, false, ['Connect Drive', 'Connect to save recordings', 'Manage', true]],
    ['personal, neither', none, false, false, ['Connect Drive', 'Connect to save recordings', 'Connect', true]],
  ] as const)('%s', (_, flags, member, admin, [title, subtitle, action, highlighted]) => {
    expect(storageCardText(flags, member, admin)).toEqual({ title, subtitle, action, highlighted });
  });

  it('counts an organisation status without requires_own_s3 as managed storage', async () => {
    server.use(http.get(`${apiBaseUrl}/enterprise/cloud/status`, () => HttpResponse.json({ data: { provider: 'onedrive', connected: false, s3_connected: false } })));
    renderHome(memberUser);
    expect(await screen.findByText(MANAGED_STORAGE_LINE)).toBeInTheDocument();
  });

  it('loads again when the window gets the focus back, keeps its text on a failure, and leads to the storage settings', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const user = renderHome();
    const card = await screen.findByRole('button', { name: /Connect Drive/ });
    expect(within(card).getByTestId('storage-action')).toHaveTextContent('Connect');

    drives.onedrive = true;
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(await screen.findByText('Recordings will be saved here')).toBeInTheDocument();

    server.use(http.get(`${apiBaseUrl}/auth/google/status`, () => HttpResponse.json({}, { status: 500 })));
    drives.onedrive = false;
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(warn).toHaveBeenCalledWith('[home] cloud storage status failed (non-fatal):', expect.anything()));
    expect(screen.getByText('Recordings will be saved here')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: /OneDrive/ }));
    expect(screen.getByTestId('location')).toHaveTextContent('/settings?openStorageDropdown=true');
  });
});

describe('action items card', () => {
  it.each([
    [{ data: { pagination: { total_items: 0 } } }, 200, 'Nothing pending right now'],
    [{ data: { pagination: { total_items: 1 } } }, 200, '1 pending'],
    [{ message: 'down' }, 500, 'Track what came out of your meetings'],
  ])('says %j (%i) as "%s"', async (body, status, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderHome(personalUser, http.get(`${apiBaseUrl}/action-items`, () => HttpResponse.json(body, { status })));
    expect(screen.getByText('Track what came out of your meetings')).toBeInTheDocument();
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe('avatar menu', () => {
  it('shows the initial and "—" without a name, and no console entry for a personal user', async () => {
    const user = renderHome({ ...personalUser, name: null, email: 'jo@zorpavello.test' });
    const avatar = screen.getByRole('button', { name: 'Account menu' });
    expect(avatar).toHaveTextContent('J');
    await user.click(avatar);
    const menu = screen.getByRole('menu');
    expect(within(menu).getByText('—')).toBeInTheDocument();
    expect(within(menu).queryByRole('menuitem', { name: 'Enterprise Console' })).not.toBeInTheDocument();
    await user.click(within(menu).getByRole('menuitem', { name: /jo@zorpavello.test/ }));
    expect(screen.getByTestId('location')).toHaveTextContent('/account');
  });

  it('gives organisation admins the web dashboard, opened with the session', async () => {
    server.use(http.get(`${apiBaseUrl}/enterprise/cloud/status`, () => HttpResponse.json({ data: { requires_own_s3: true } })));
    const user = renderHome(adminUser);
    await user.click(screen.getByRole('button', { name: 'Account menu' }));
    await user.click(screen.getByRole('menuitem', { name: 'Enterprise Console' }));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    await waitFor(() => expect(native.callsOf('opener.open_url')).toHaveLength(1));
    expect(native.callsOf('opener.open_url')[0].args).toEqual({ url: expect.stringMatching(/\/login\?token=session-token$/) });
  });

  it('is worked by keyboard: arrows through the entries, the log-out question and back to the avatar', async () => {
    const user = renderHome();
    const avatar = screen.getByRole('button', { name: 'Account menu' });
    avatar.focus();
    await user.keyboard('{Enter}');
    expect(screen.getByRole('menuitem', { name: /jo@zorpavello.test/ })).toHaveFocus();
    await user.keyboard('{ArrowDown}');
    expect(screen.getByRole('menuitem', { name: 'Language' })).toHaveFocus();
    await user.keyboard('{End}{Enter}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(screen.getByRole('alertdialog', { name: 'Log Out' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(avatar).toHaveFocus();
    expect(useAuthStore.getState().token).toBe('session-token');
  });

  it('logs out after the confirmation and leaves for the sign-in screen', async () => {
    const user = renderHome();
    await user.click(screen.getByRole('button', { name: 'Account menu' }));
    await user.click(screen.getByRole('menuitem', { name: 'Logout' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(useAuthStore.getState().token).toBe('session-token');

    await user.click(screen.getByRole('button', { name: 'Account menu' }));
    await user.click(screen.getByRole('menuitem', { name: 'Logout' }));
    expect(screen.getByRole('alertdialog', { name: 'Log Out' })).toHaveTextContent('Are you sure you want to log out?');
    await user.click(screen.getByRole('button', { name: 'Log Out' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/login'));
    expect(useAuthStore.getState().token).toBeNull();
  });
});

it('language picker filters in any letter case, clears, and the backdrop empties the search', async () => {
  const user = renderHome();
  // As the signed-in window has it: the choice is kept for this account.
  useLanguageStore.setState({ userId: String(personalUser.id), hydrated: true });
  await user.click(screen.getByRole('button', { name: 'Language: English' }));
  const search = screen.getByRole('combobox', { name: 'Search' });
  expect(search).toHaveFocus();
  await user.type(search, 'ENG');
  expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['English', 'Bengali']);
  await user.type(search, 'zzz');
  expect(screen.getByText('No languages found')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Clear search' }));
  expect(search).toHaveValue('');
  expect(screen.queryByRole('button', { name: 'Clear search' })).not.toBeInTheDocument();

  await user.type(search, 'span');
  await user.click(screen.getByRole('dialog', { name: 'Language' }).parentElement!);
  await user.click(screen.getByRole('button', { name: 'Language: English' }));
  expect(screen.getByRole('combobox', { name: 'Search' })).toHaveValue('');
  await user.type(screen.getByRole('combobox', { name: 'Search' }), 'span');
  await user.click(screen.getByRole('option', { name: 'Spanish' }));
  expect(screen.queryByRole('dialog', { name: 'Language' })).not.toBeInTheDocument();
  expect(useLanguageStore.getState().language).toBe('spanish');
  expect(screen.getByRole('button', { name: 'Language: Spanish' })).toBeInTheDocument();
});

it('asks for the terms while they wait and hides the modal once accepted', async () => {
  const waiting = { ...personalUser, tandc: false };
  server.use(
    http.post(`${apiBaseUrl}/database/accept-tandc`, () => HttpResponse.json({ data: { tandc: true, tandc_ts: '2026-12-16T05:00:00Z' } })),
  );
  const user = renderHome(waiting);
  const modal = await screen.findByRole('dialog', { name: 'Terms & Conditions' });
  await user.click(within(modal).getByText(/I have read and agree to the/));
  await user.click(within(modal).getByRole('button', { name: 'Accept & Continue' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Terms & Conditions' })).not.toBeInTheDocument());
  expect(useAuthStore.getState().user).toMatchObject({ tandc: true, tandc_ts: '2026-12-16T05:00:00Z' });
});

it('language picker is worked by keyboard from its search field, and hands the focus back on Escape', async () => {
  const user = renderHome();
  useLanguageStore.setState({ userId: String(personalUser.id), hydrated: true });
  const opener = screen.getByRole('button', { name: 'Language: English' });
  opener.focus();
  await user.keyboard('{Enter}');
  const search = screen.getByRole('combobox', { name: 'Search' });
  expect(search).toHaveFocus();
  const highlighted = () => document.getElementById(search.getAttribute('aria-activedescendant')!);
  expect(highlighted()).toHaveTextContent('English');
  await user.type(search, 'an');
  const found = screen.getAllByRole('option').map((option) => option.textContent);
  expect(highlighted()).toHaveTextContent(found[0]!);
  await user.keyboard('{ArrowDown}');
  expect(highlighted()).toHaveTextContent(found[1]!);
  await user.keyboard('{ArrowUp}{ArrowUp}');
  expect(highlighted()).toHaveTextContent(found.at(-1)!);
  await user.keyboard('{Escape}');
  expect(screen.queryByRole('dialog', { name: 'Language' })).not.toBeInTheDocument();
  expect(opener).toHaveFocus();

  await user.keyboard('{Enter}');
  await user.type(screen.getByRole('combobox', { name: 'Search' }), 'span{Enter}');
  expect(useLanguageStore.getState().language).toBe('spanish');
  expect(screen.getByRole('button', { name: 'Language: Spanish' })).toHaveFocus();
});

it('reports a save that failed out of sight until "OK" clears it', async () => {
  useRecordingStore.getState().setSaveFailure({ recordingName: 'Weekly sync', message: 'Network Error' });
  const user = renderHome();
  const dialog = screen.getByRole('alertdialog', { name: "Couldn't Save Recording" });
  expect(dialog).toHaveTextContent('"Weekly sync" could not be saved. Network Error');
  await user.click(within(dialog).getByRole('button', { name: 'OK' }));
  expect(useRecordingStore.getState().saveFailure).toBeNull();
  expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
});

it('offers "Save Again" for a take that is still held here', async () => {
  const retry = vi.fn();
  useRecordingStore.getState().setSaveFailure({ recordingName: 'Weekly sync', message: 'It could not be written to this computer.', retry });
  const user = renderHome();
  const dialog = screen.getByRole('alertdialog', { name: "Couldn't Save Recording" });
  await user.click(within(dialog).getByRole('button', { name: 'Save Again' }));
  expect(retry).toHaveBeenCalledOnce();
});

it('hides the language note with the row when the machine goes offline', async () => {
  const user = renderHome();
  await user.click(screen.getByRole('button', { name: 'Language support' }));
  expect(screen.getByText(/Supports English \+ selected language only/)).toBeInTheDocument();
  fireEvent(window, new Event('offline'));
  expect(screen.queryByText(/Supports English/)).not.toBeInTheDocument();
});
