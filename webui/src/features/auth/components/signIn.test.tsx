import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { freshFrame, sealedForm, SETTINGS } from '../../../test/frameState';
import { renderRoutes } from '../../../test/renderRoutes';
import { server } from '../../../test/server';
import { serveHome } from '../../account/testing/renderScreen';
import type { FakeNative } from '../../../shared/native/fake';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { rememberShareToken, resetShareLinksForTests, takePendingShareToken } from '../../sharing/share/shareLinks';
import { TermsAcceptanceModal } from './TermsAcceptanceModal';
import { eventually } from '../../../test/waits';

// A sign-in lands on Home or on a share link's screen; what those load is theirs to test.
vi.mock('../../home/components/HomeScreen', () => ({ HomeScreen: () => <h1>Home</h1> }));
vi.mock('../../sharing/shared-recording/components/SharedRecordingScreen', () => ({ SharedRecordingScreen: () => <h1>Shared</h1> }));

const API = 'http://127.0.0.1:8787/api';
const ada = { id: 42, name: 'Ada', email: 'ada@example.test' };

let native: FakeNative;
let sent: { path: string; body: unknown }[];

beforeEach(() => {
  resetShareLinksForTests();
  native = freshFrame();
  useAuthStore.setState({ hydrated: true });
  sent = [];
  // The signed-in user is read again once the session is in.
  serveHome();
  const record = (path: string) => async ({ request }: { request: Request }) => {
    sent.push({ path, body: await request.json() });
    return HttpResponse.json({ data: { ok: true } });
  };
  server.use(
    http.post(`${API}/database/login`, record('login')),
    http.post(`${API}/database/register`, record('register')),
    http.post(`${API}/auth/resend-otp`, record('resend')),
    http.post(`${API}/auth/verify-otp`, async ({ request }) => {
      const body = (await request.json()) as { otp_code: string };
      sent.push({ path: 'verify', body });
      if (body.otp_code !== '0123' && body.otp_code !== '1278' && body.otp_code !== '1234') {
        return HttpResponse.json({ message: 'Invalid OTP', data: { details: 'Code mismatch' } }, { status: 400 });
      }
      return HttpResponse.json({ data: { token: 'tok-new', user: ada } });
    }),
  );
});
afterEach(() => native.uninstall());

const digit = (n: number) => screen.getByRole('textbox', { name: `Digit ${n}` });

async function reachCodeStep(user: ReturnType<typeof userEvent.setup>, typed = 'ada@example.test') {
  await renderRoutes('/login');
  await user.type(screen.getByPlaceholderText('Enter your email'), typed);
  await user.click(screen.getByRole('button', { name: 'Sign In' }));
  await screen.findByRole('heading', { name: 'Verify Your Email' });
}

describe('login', () => {
  it('checks the address before sending, and sends it as typed', async () => {
    const user = userEvent.setup();
    await renderRoutes('/login');
    const field = screen.getByPlaceholderText('Enter your email');
    expect(field).toHaveFocus();
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    // Read out, tied to the field, and the focus back on it.
    expect(screen.getByRole('alert')).toHaveTextContent('Please enter email');
    expect(field).toHaveFocus();
    expect(field).toBeInvalid();
    expect(field).toHaveAccessibleDescription('Please enter email');
    await user.type(field, 'x');
    expect(screen.queryByText('Please enter email')).not.toBeInTheDocument();
    expect(field).toBeValid();
    expect(field).not.toHaveAccessibleDescription();
    expect(sent).toEqual([]);

    await user.clear(field);
    await user.type(field, '  ada@example.test ');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    await screen.findByText('ada@example.test', { exact: false });
    expect(sent).toEqual([{ path: 'login', body: { email: '  ada@example.test ' } }]);
    expect(screen.getByText("We've sent a 4-digit code to", { exact: false })).toBeInTheDocument();
  });

  it('shows the service refusal under the field and keeps the address', async () => {
    server.use(
      http.post(`${API}/database/login`, () =>
        HttpResponse.json({ message: 'no', data: { error_code: 'ACCOUNT_NOT_CREATED' } }, { status: 404 }),
      ),
    );
    const user = userEvent.setup();
    await renderRoutes('/login');
    await user.type(screen.getByPlaceholderText('Enter your email'), 'ada@example.test');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    const text = 'Email is not registered. Please register or login through a different account.';
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.getByPlaceholderText('Enter your email')).toHaveValue('ada@example.test');
    expect(screen.getByPlaceholderText('Enter your email')).toHaveAccessibleDescription(text);
    expect(screen.getByPlaceholderText('Enter your email')).toHaveFocus();
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
  });

  it('signs in with a pasted code, stores the session and lands on "/"', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    expect(digit(1)).toHaveFocus();
    await user.paste('1234');
    await eventually(() => expect(screen.getByTestId('location')).toHaveTextContent(/^\/$/));
    expect(sent.at(-1)).toEqual({ path: 'verify', body: { email: 'ada@example.test', otp_code: '1234', purpose: 'login' } });
    expect(useAuthStore.getState()).toMatchObject({ token: 'tok-new', user: ada });
    expect(native.stores.get(SETTINGS)).toMatchObject({ token: sealedForm('tok-new'), user: ada });
  });

  // The id names the folder the user's recordings are written to.
  it.each(['../../Desktop', 'a/b', '..', '.hidden', 'x\\y'])('refuses a user whose id %j is not one folder name, and keeps nothing', async (id) => {
    server.use(http.post(`${API}/auth/verify-otp`, () => HttpResponse.json({ data: { token: 'tok-new', user: { ...ada, id } } })));
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.paste('1234');
    expect(await screen.findByText('The service sent an answer that could not be read.')).toBeInTheDocument();
    expect(useAuthStore.getState()).toMatchObject({ token: null, user: null });
    expect(native.stores.get(SETTINGS) ?? {}).not.toHaveProperty('user');
  });

  it('a paste with letters fills what it can and moves on without submitting', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.paste('1a2b');
    expect([1, 2, 3, 4].map((n) => (digit(n) as HTMLInputElement).value)).toEqual(['1', '2', '', '']);
    expect(digit(3)).toHaveFocus();
    expect(sent.filter((s) => s.path === 'verify')).toHaveLength(0);
  });

  it('a longer paste is cut to four digits and submitted', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.paste('123456');
    await eventually(() => expect(useAuthStore.getState().token).toBe('tok-new'));
    expect(sent.filter((s) => s.path === 'verify').map((s) => s.body)).toEqual([
      { email: 'ada@example.test', otp_code: '1234', purpose: 'login' },
    ]);
  });

  it('a paste into the third box completes the code; typed keys keep leading zeros', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.keyboard('12');
    expect(digit(3)).toHaveFocus();
    await user.paste('78');
    await eventually(() => expect(useAuthStore.getState().token).toBe('tok-new'));
    expect(sent.at(-1)?.body).toMatchObject({ otp_code: '1278' });
  });

  it('a wrong code shows the action text (never the details), empties the boxes and refocuses the first', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.keyboard('9999');
    const wrong = 'The verification code you entered is incorrect or has expired.';
    expect(await screen.findByRole('alert')).toHaveTextContent(wrong);
    expect([1, 2, 3, 4].map((n) => (digit(n) as HTMLInputElement).value)).toEqual(['', '', '', '']);
    expect(digit(1)).toHaveFocus();
    for (const n of [1, 2, 3, 4]) {
      expect(digit(n)).toBeInvalid();
      expect(digit(n)).toHaveAccessibleDescription(wrong);
    }
    expect(screen.getByRole('button', { name: 'Verify OTP' })).toBeDisabled();

    await user.keyboard('0123');
    await eventually(() => expect(useAuthStore.getState().token).toBe('tok-new'));
    expect(sent.at(-1)?.body).toMatchObject({ otp_code: '0123' });
  });

  it('clicking a later box with earlier ones empty puts the focus on the first empty box; backspace goes back', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.click(digit(4));
    expect(digit(1)).toHaveFocus();
    await user.keyboard('5');
    expect(digit(2)).toHaveFocus();
    await user.keyboard('{Backspace}');
    expect(digit(1)).toHaveFocus();
  });

  it('Tab goes through the code boxes and out of them both ways, whatever is typed', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    expect(screen.getByRole('group', { name: 'Verification code' })).toContainElement(digit(1));
    for (const n of [2, 3, 4]) {
      await user.tab();
      expect(digit(n)).toHaveFocus();
    }
    await user.tab();
    expect(screen.getByRole('group', { name: 'Verification code' })).not.toContainElement(document.activeElement as HTMLElement);
    digit(1).focus();
    await user.tab({ shift: true });
    expect(screen.getByRole('button', { name: 'Back' })).toHaveFocus();
    await user.tab();
    await user.keyboard('7');
    await user.tab({ shift: true });
    expect(digit(1)).toHaveFocus();
  });

  it('back returns to the filled address', async () => {
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByPlaceholderText('Enter your email')).toHaveValue('ada@example.test');
  });

  it('opens a remembered share link after a login, once', async () => {
    rememberShareToken('a b/c');
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.keyboard('1234');
    await eventually(() => expect(screen.getByTestId('location')).toHaveTextContent('/shared/a%20b%2Fc'));
    expect(takePendingShareToken()).toBeNull();
  });

  it.each(['.', '..', '../x', '%2E'])('takes the remembered token %j to the shared route as one segment', async (token) => {
    rememberShareToken(token);
    const user = userEvent.setup();
    await reachCodeStep(user);
    await user.keyboard('1234');
    await eventually(() => expect(screen.getByTestId('location').textContent).toMatch(/^\/shared\//));
    const [, route, segment, ...rest] = screen.getByTestId('location').textContent!.split('/');
    expect([route, decodeURIComponent(segment), rest]).toEqual(['shared', token, []]);
  });
});

describe('registration', () => {
  it('registers, signs in and goes to "/" leaving a remembered share link for a later login', async () => {
    rememberShareToken('tok-share');
    const user = userEvent.setup();
    await renderRoutes('/register');
    await user.type(screen.getByPlaceholderText('Enter your name'), 'Ada');
    await user.type(screen.getByPlaceholderText('Enter your email'), 'ada@example.test');
    await user.click(screen.getByRole('button', { name: 'Sign Up' }));
    await screen.findByRole('heading', { name: 'Verify Your Email' });
    expect(sent[0]).toEqual({ path: 'register', body: { name: 'Ada', email: 'ada@example.test' } });
    await user.keyboard('1234');
    await eventually(() => expect(screen.getByTestId('location')).toHaveTextContent(/^\/$/));
    expect(sent.at(-1)?.body).toMatchObject({ purpose: 'signup' });
    expect(takePendingShareToken()).toBe('tok-share');
  });

  it('shows short details of a refusal', async () => {
    server.use(
      http.post(`${API}/database/register`, () =>
        HttpResponse.json({ message: 'Forbidden', data: { details: 'Domain not allowed' } }, { status: 403 }),
      ),
    );
    const user = userEvent.setup();
    await renderRoutes('/register');
    await user.type(screen.getByPlaceholderText('Enter your name'), 'Ada');
    await user.type(screen.getByPlaceholderText('Enter your email'), 'ada@example.test');
    await user.click(screen.getByRole('button', { name: 'Sign Up' }));
    expect(await screen.findByText('Domain not allowed')).toBeInTheDocument();
  });
});

describe('resend countdown', () => {
  // Time also runs on its own, so requests and waits settle; the countdown is stepped by hand.
  beforeEach(() =>
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] }),
  );
  afterEach(() => vi.useRealTimers());

  it('offers a new code after 60 s, restarts after a resend, and lets a failed resend be tried again', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await reachCodeStep(user);
    expect(screen.getByText('Resend code in 1:00')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(55_000));
    expect(screen.getByText('Resend code in 0:05')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    await user.click(screen.getByRole('button', { name: 'Resend OTP' }));
    expect(await screen.findByRole('alertdialog', { name: 'Success' })).toHaveTextContent('OTP has been resent to your email');
    expect(sent.at(-1)).toEqual({ path: 'resend', body: { email: 'ada@example.test', purpose: 'login' } });
    expect(screen.getByText('Resend code in 1:00')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();

    server.use(http.post(`${API}/auth/resend-otp`, () => HttpResponse.json({}, { status: 429 })));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    await user.click(screen.getByRole('button', { name: 'Resend OTP' }));
    expect(await screen.findByRole('alertdialog', { name: 'Error' })).toHaveTextContent(
      "You've made too many requests. Please wait a moment.",
    );
    await user.click(screen.getByRole('alertdialog').parentElement!);
    expect(screen.getByRole('button', { name: 'Resend OTP' })).toBeEnabled();
  });
});

describe('TermsAcceptanceModal', () => {
  it('accepts only once ticked; the links open the site without ticking', async () => {
    native.uninstall();
    native = freshFrame({}, { commands: { 'opener.open_url': () => null } });
    const onAccept = vi.fn();
    const user = userEvent.setup();
    const { rerender } = render(<TermsAcceptanceModal visible onAccept={onAccept} />);
    const accept = screen.getByRole('button', { name: 'Accept & Continue' });
    expect(accept).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Terms and Conditions' }));
    await user.click(screen.getByRole('button', { name: 'Privacy Policy' }));
    expect(screen.getByRole('checkbox')).not.toBeChecked();
    expect(native.callsOf('opener.open_url').map((c) => c.args)).toEqual([
      { url: 'http://127.0.0.1:8787/site/terms' },
      { url: 'http://127.0.0.1:8787/site/privacy-policy' },
    ]);
    await user.click(screen.getByText('I have read and agree to the', { exact: false }));
    expect(screen.getByRole('checkbox')).toBeChecked();
    await user.click(accept);
    expect(onAccept).toHaveBeenCalledOnce();
    rerender(<TermsAcceptanceModal visible={false} onAccept={onAccept} />);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('is read, ticked and accepted by keyboard alone, and cannot be escaped', async () => {
    native.uninstall();
    native = freshFrame({}, { commands: { 'opener.open_url': () => null } });
    const onAccept = vi.fn();
    const user = userEvent.setup();
    render(<TermsAcceptanceModal visible onAccept={onAccept} />);
    expect(screen.getByRole('dialog', { name: 'Terms & Conditions', description: /Please review and accept/ })).toBeInTheDocument();
    const box = screen.getByRole('checkbox', { name: 'I have read and agree to the Terms and Conditions and Privacy Policy' });
    expect(box).toHaveFocus();

    await user.tab();
    expect(screen.getByRole('button', { name: 'Terms and Conditions' })).toHaveFocus();
    await user.keyboard('{Enter}');
    await user.tab();
    await user.keyboard(' ');
    expect(native.callsOf('opener.open_url')).toHaveLength(2);
    expect(box).not.toBeChecked();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    // The disabled button is no stop: Tab goes round to the box.
    await user.tab();
    expect(box).toHaveFocus();
    await user.keyboard(' ');
    expect(box).toBeChecked();
    await user.tab({ shift: true });
    expect(screen.getByRole('button', { name: 'Accept & Continue' })).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(onAccept).toHaveBeenCalledOnce();
  });
});
