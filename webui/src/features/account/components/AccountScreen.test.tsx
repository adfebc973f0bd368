import { Blob as NodeBlob } from 'node:buffer';
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { apiBaseUrl } from '../../../shared/config';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { freshFrame } from '../../../test/frameState';
import { server } from '../../../test/server';
import type { FakeNative } from '../../../shared/native/fake';
import { fileNameOf, profilePictureType } from '../utils/profilePictureType';
import { personalUser, renderScreen, signIn } from '../testing/renderScreen';
import { AccountScreen } from './AccountScreen';

let native: FakeNative;
let picked: string | null;

function preferences(emailNotifications: boolean | 'fail') {
  server.use(
    http.get(`${apiBaseUrl}/auth/notification-preferences`, () =>
      emailNotifications === 'fail'
        ? HttpResponse.json({ message: 'down' }, { status: 500 })
        : HttpResponse.json({ data: { email_notifications: emailNotifications } }),
    ),
  );
}

function renderAccount() {
  return renderScreen(<AccountScreen />, { path: '/account', from: '/settings' });
}

beforeEach(() => {
  picked = null;
  native = freshFrame(
    {},
    {
      commands: {
        'dialog.open': () => picked,
        // "PNG!" in base64: the bytes must reach the service unchanged.
        'fs.read_file': () => new TextEncoder().encode('PNG!'),
      },
    },
  );
  signIn({ ...personalUser, name: 'Jo Demo' });
});
afterEach(() => {
  native.uninstall();
  vi.unstubAllGlobals();
});

it('maps the picked file name to the type it is sent with', () => {
  const cases: [string, string][] = [
    ['Me.PNG', 'image/png'],
    ['me.webp', 'image/webp'],
    ['me.jpeg', 'image/jpeg'],
    ['me.jpg', 'image/jpeg'],
    ['no-extension', 'image/jpeg'],
  ];
  for (const [name, type] of cases) expect(profilePictureType(name), name).toBe(type);
  expect(fileNameOf('C:\\Users\\jo\\Me.PNG')).toBe('Me.PNG');
  expect(fileNameOf('/home/jo/pics/me.webp')).toBe('me.webp');
});

describe('profile picture', () => {
  it('uploads the picked file as it is and shows the stored picture', async () => {
    // jsdom's form parts lose their bytes on the way into the request mock; the page's real
    // web view has no such gap, so the test builds the form from the platform's own types.
    const platformForm = (await new Response(new URLSearchParams('a=1')).formData()).constructor;
    vi.stubGlobal('FormData', platformForm);
    vi.stubGlobal('Blob', NodeBlob);
    preferences(false);
    let sent: { name: string; type: string; text: string } | null = null;
    server.use(
      http.post(`${apiBaseUrl}/auth/profile-picture`, async ({ request }) => {
        const file = (await request.formData()).get('profile_pic') as File;
        sent = { name: file.name, type: file.type, text: await file.text() };
        return HttpResponse.json({ data: { profile_pic_url: 'http://pics.test/me.png' } });
      }),
    );
    picked = '/home/user/Pictures/Me.PNG';
    renderAccount();
    await userEvent.click(screen.getByRole('button', { name: 'Change profile picture' }));

    expect(await screen.findByRole('img', { name: 'Profile picture' })).toHaveAttribute('src', 'http://pics.test/me.png');
    expect(sent).toEqual({ name: 'Me.PNG', type: 'image/png', text: 'PNG!' });
    expect(useAuthStore.getState().user?.profile_pic_url).toBe('http://pics.test/me.png');
    expect(native.callsOf('dialog.open')[0].args).toMatchObject({
      multiple: false,
      directory: false,
      filters: [{ name: 'Image', extensions: ['jpg', 'jpeg', 'png', 'webp'] }],
    });
  });

  it('shows the service text of a failed upload, and a cancelled pick keeps it', async () => {
    preferences(false);
    server.use(
      http.post(`${apiBaseUrl}/auth/profile-picture`, () =>
        HttpResponse.json({ message: 'The profile picture must be an image' }, { status: 400 }),
      ),
    );
    picked = '/home/user/me.jpg';
    renderAccount();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Change profile picture' }));
    expect(await screen.findByText('The profile picture must be an image')).toBeInTheDocument();

    picked = null;
    await user.click(screen.getByRole('button', { name: 'Change profile picture' }));
    expect(native.callsOf('dialog.open')).toHaveLength(2);
    expect(screen.getByText('The profile picture must be an image')).toBeInTheDocument();
    expect(screen.getByText('J')).toBeInTheDocument();
  });
});

describe('name', () => {
  it('sends nothing for blanks or the unchanged name, and the trimmed name otherwise', async () => {
    preferences(false);
    const bodies: unknown[] = [];
    server.use(
      http.post(`${apiBaseUrl}/database/update/user-details`, async ({ request }) => {
        bodies.push(await request.json());
        return HttpResponse.json({ data: {} });
      }),
    );
    renderAccount();
    const user = userEvent.setup();
    const field = screen.getByRole('textbox', { name: 'Name' });

    await user.clear(field);
    await user.type(field, '   ');
    await user.tab();
    await user.clear(field);
    await user.type(field, 'Jo Demo');
    await user.tab();
    expect(bodies).toEqual([]);

    await user.clear(field);
    await user.type(field, '  Jo Renamed ');
    await user.tab();
    await waitFor(() => expect(useAuthStore.getState().user?.name).toBe('Jo Renamed'));
    expect(bodies).toEqual([{ name: 'Jo Renamed' }]);
    expect(field).toHaveValue('  Jo Renamed ');
  });

  it('puts the stored name back after a failed change', async () => {
    preferences(false);
    server.use(http.post(`${apiBaseUrl}/database/update/user-details`, () => HttpResponse.json({}, { status: 500 })));
    renderAccount();
    const user = userEvent.setup();
    const field = screen.getByRole('textbox', { name: 'Name' });
    await user.clear(field);
    await user.type(field, 'Someone Else');
    await user.tab();
    // The client's own message stands when the answer has no text of its own.
    expect(await screen.findByText('Request failed with status code 500')).toBeInTheDocument();
    expect(field).toHaveValue('Jo Demo');
  });
});

describe('e-mail reminders', () => {
  it('stays off and unusable, without a message, when the preference cannot be read', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    preferences('fail');
    renderAccount();
    await waitFor(() => expect(warn).toHaveBeenCalledWith('[account] failed to load notification preferences:', expect.anything()));
    const toggle = screen.getByRole('switch', { name: 'Email Notifications' });
    expect(toggle).toBeDisabled();
    expect(toggle).not.toBeChecked();
    expect(screen.queryByText(/Could not/)).not.toBeInTheDocument();
  });

  it('moves the switch only after a confirmed choice is accepted by the service', async () => {
    preferences(false);
    const bodies: unknown[] = [];
    server.use(
      http.put(`${apiBaseUrl}/auth/notification-preferences`, async ({ request }) => {
        bodies.push(await request.json());
        return HttpResponse.json({ data: { email_notifications: true } });
      }),
    );
    renderAccount();
    const user = userEvent.setup();
    const toggle = screen.getByRole('switch', { name: 'Email Notifications' });
    await waitFor(() => expect(toggle).toBeEnabled());

    await user.click(toggle);
    const dialog = screen.getByRole('alertdialog', { name: 'Enable Email Notifications?' });
    expect(dialog).toHaveTextContent('You will start receiving Action Item reminders by email.');
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(bodies).toEqual([]);
    expect(toggle).not.toBeChecked();

    await user.click(toggle);
    await user.click(screen.getByRole('button', { name: 'Enable' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    await waitFor(() => expect(toggle).toBeChecked());
    expect(bodies).toEqual([{ email_notifications: true }]);

    await user.click(toggle);
    expect(screen.getByRole('alertdialog', { name: 'Disable Email Notifications?' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Disable' })).toBeInTheDocument();
  });
});

describe('deleting the account', () => {
  it('asks twice, and a cancel starts over at the first question', async () => {
    preferences(false);
    renderAccount();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Delete Account/ }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    expect(screen.getByRole('button', { name: 'Yes, Delete' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: /Delete Account/ }));
    expect(screen.getByRole('button', { name: 'Delete' })).toBeInTheDocument();
  });

  it('signs out and leaves for the sign-in screen once the service deleted it', async () => {
    preferences(false);
    server.use(http.delete(`${apiBaseUrl}/auth/account`, () => HttpResponse.json({ data: { message: 'ok' } })));
    renderAccount();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Delete Account/ }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(screen.getByRole('button', { name: 'Yes, Delete' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/login'));
    expect(useAuthStore.getState().token).toBeNull();
  });

  it('closes the dialog on a refusal, keeps the session and shows the service text', async () => {
    preferences(false);
    server.use(
      http.delete(`${apiBaseUrl}/auth/account`, () => HttpResponse.json({ message: 'Try again later' }, { status: 503 })),
    );
    renderAccount();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Delete Account/ }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(screen.getByRole('button', { name: 'Yes, Delete' }));
    expect(await screen.findByText('Try again later')).toBeInTheDocument();
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(useAuthStore.getState().token).toBe('session-token');

    await user.click(screen.getByRole('button', { name: /Delete Account/ }));
    expect(screen.getByRole('button', { name: 'Delete' })).toBeInTheDocument();
  });
});

it('shows "Account" under the circle for a user without a name', () => {
  preferences(false);
  signIn({ ...personalUser, name: null });
  renderAccount();
  expect(screen.getByText('Account', { selector: 'p' })).toBeInTheDocument();
  expect(screen.getByText('J')).toBeInTheDocument();
});
