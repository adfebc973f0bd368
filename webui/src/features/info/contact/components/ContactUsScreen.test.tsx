import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { apiBaseUrl, supportAddress } from '../../../../shared/config';
import { freshFrame } from '../../../../test/frameState';
import { server } from '../../../../test/server';
import type { FakeNative } from '../../../../shared/native/fake';
import { personalUser, renderScreen, signIn } from '../../../account/testing/renderScreen';
import { ContactUsScreen } from './ContactUsScreen';

let native: FakeNative;
let bodies: string[];

function acceptContact(status = 200, body: object = { success: true }) {
  server.use(
    http.post(`${apiBaseUrl}/contact`, async ({ request }) => {
      bodies.push(await request.text());
      return HttpResponse.json(body, { status });
    }),
  );
}

beforeEach(() => {
  bodies = [];
  native = freshFrame({}, { commands: { 'opener.open_url': () => null } });
  signIn();
});
afterEach(() => native.uninstall());

function renderContact() {
  renderScreen(<ContactUsScreen />, { path: '/contact-us', from: '/settings' });
  return userEvent.setup();
}

it('asks for a message before anything is sent, and typing clears the complaint', async () => {
  acceptContact();
  const user = renderContact();
  const message = screen.getByRole('textbox', { name: /Leave us a message/ });
  await user.type(message, '   ');
  await user.click(screen.getByRole('button', { name: 'Submit inquiry' }));
  expect(screen.getByRole('alert')).toHaveTextContent('Please enter a message.');
  expect(message).toHaveAttribute('aria-invalid', 'true');
  expect(message).toHaveAccessibleDescription('Please enter a message.');
  expect(bodies).toEqual([]);

  await user.type(message, 'x');
  expect(screen.queryByText('Please enter a message.')).not.toBeInTheDocument();
  expect(message).toHaveAttribute('aria-invalid', 'false');
  expect(message).not.toHaveAttribute('aria-describedby');
});

it('sends the fields in order, the type upper-cased, the message untrimmed and no blank phone', async () => {
  acceptContact();
  signIn({ ...personalUser, name: null });
  const user = renderContact();
  await user.click(screen.getByRole('button', { name: /Type of feedback/ }));
  await user.click(screen.getByRole('option', { name: 'Bug' }));
  expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  await user.type(screen.getByRole('textbox', { name: 'Phone number' }), '   ');
  await user.type(screen.getByRole('textbox', { name: /Leave us a message/ }), '  It crashed  ');
  await user.click(screen.getByRole('button', { name: 'Submit bug' }));

  expect(await screen.findByRole('alertdialog', { name: 'Success' })).toBeInTheDocument();
  expect(bodies).toEqual([
    JSON.stringify({ name: 'User', email: 'jo@zorpavello.test', message: '  It crashed  ', platform: 'DESKTOP', type: 'BUG' }),
  ]);
  // The form is back at its start under the dialog.
  expect(screen.getByRole('button', { name: /Type of feedback/ })).toHaveTextContent('Inquiry');
  expect(screen.getByRole('textbox', { name: /Leave us a message/ })).toHaveValue('');
});

it('sends a trimmed phone; the backdrop only closes the dialog, "OK" leaves the screen', async () => {
  acceptContact();
  const user = renderContact();
  await user.type(screen.getByRole('textbox', { name: 'Phone number' }), ' +1 555 0100 ');
  await user.type(screen.getByRole('textbox', { name: /Leave us a message/ }), 'Hello');
  await user.click(screen.getByRole('button', { name: 'Submit inquiry' }));
  await screen.findByRole('alertdialog');
  expect(JSON.parse(bodies[0])).toMatchObject({ name: 'Jo Demo', type: 'INQUIRY', phone: '+1 555 0100' });

  await user.click(screen.getByRole('alertdialog').parentElement!);
  expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
  expect(screen.getByTestId('location')).toHaveTextContent('/contact-us');

  await user.type(screen.getByRole('textbox', { name: /Leave us a message/ }), 'Again');
  await user.click(screen.getByRole('button', { name: 'Submit inquiry' }));
  await user.click(await screen.findByRole('button', { name: 'OK' }));
  expect(screen.getByTestId('location')).toHaveTextContent('/settings');
});

it('keeps the form filled and shows the service text of a refusal; sending disables the button', async () => {
  let release: () => void = () => {};
  server.use(
    http.post(`${apiBaseUrl}/contact`, async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return HttpResponse.json({ message: 'Invalid email address' }, { status: 400 });
    }),
  );
  const user = renderContact();
  await user.type(screen.getByRole('textbox', { name: /Leave us a message/ }), 'Hello');
  await user.click(screen.getByRole('button', { name: 'Submit inquiry' }));
  expect(await screen.findByRole('button', { name: 'Sending…' })).toBeDisabled();
  release();
  expect(await screen.findByRole('alert')).toHaveTextContent('Invalid email address');
  expect(screen.getByRole('textbox', { name: /Leave us a message/ })).toHaveValue('Hello');
});

it('hands the support address to the mail program', async () => {
  const user = renderContact();
  await user.click(screen.getByRole('button', { name: /Email Us/ }));
  await waitFor(() => expect(native.callsOf('opener.open_url')).toHaveLength(1));
  expect(native.callsOf('opener.open_url')[0].args).toEqual({ url: `mailto:${supportAddress}` });
});
