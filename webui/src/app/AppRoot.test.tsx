import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { act, Suspense } from 'react';
import { freshFrame, sealedForm } from '../test/frameState';
import { renderRoutes } from '../test/renderRoutes';
import type { FakeNative } from '../shared/native/fake';
import { useAuthStore } from '../shared/session/stores/useAuthStore';
import { useRecordingStore } from '../features/take/recording/stores/useRecordingStore';
import { resetShareLinksForTests } from '../features/sharing/share/shareLinks';
import { resetTrayForTests } from './quit/setupTray';
import { resetCloseHandlerForTests } from './quit/closeHandler';
import { startRecordingEventBridge } from './recordingEventBridge';
import { useStoragePreferenceStore } from '../features/saving/saving/stores/useStoragePreferenceStore';
import { resetPendingSyncForTests } from '../features/saving/parked/syncRun';
import { AppRoot } from './AppRoot';
import { ErrorBoundary } from './ErrorBoundary';
import { lazyScreen } from './lazyScreen';
import { serveHome } from '../features/account/testing/renderScreen';

// The bridge has tests of its own; here it only has to be started in every window.
vi.mock('./recordingEventBridge', () => ({ startRecordingEventBridge: vi.fn() }));

let native: FakeNative;
const originalOpen = window.open;

beforeEach(() => {
  resetShareLinksForTests();
  resetTrayForTests();
  resetCloseHandlerForTests();
  window.location.hash = '';
});
afterEach(() => {
  // The screens and the queue's triggers go before the fake shell they call.
  cleanup();
  resetPendingSyncForTests();
  native.uninstall();
  window.open = originalOpen;
});

const trayCommands = {
  'menu.new': (args: unknown) => [1, (args as { options: { id: string | null } }).options.id ?? 'menu'],
  'tray.new': () => [2, 'tray'],
};

describe('AppRoot', () => {
  it('sends a signed-out main window to the login screen and starts the main-window steps', async () => {
    native = freshFrame({}, {
      label: 'main',
      commands: {
        ...trayCommands,
        'notification.is_permission_granted': () => false,
        'notification.request_permission': () => 'granted',
        'opener.open_url': () => null,
      },
    });
    render(<AppRoot />);
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeInTheDocument();
    expect(window.location.hash).toBe('#/login');
    await waitFor(() => expect(native.callsOf('tray.new')).toHaveLength(1));
    expect(native.callsOf('notification.request_permission')).toHaveLength(1);
    expect(native.callsOf('deep_link.get_current')).toHaveLength(1);
    await waitFor(() => expect(useStoragePreferenceStore.getState().hydrated).toBe(true));

    expect(window.open('')).toBeNull();
    expect(window.open()).toBeNull();
    expect(native.callsOf('opener.open_url')).toHaveLength(0);
    expect(window.open('https://example.test/help')).toBeNull();
    expect(native.callsOf('opener.open_url')[0].args).toEqual({ url: 'https://example.test/help' });
  });

  it('keeps going when the tray and the notification request fail', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: { id: 1 } }, {
      commands: {
        'tray.new': () => { throw 'no tray'; },
        'menu.new': trayCommands['menu.new'],
        'notification.is_permission_granted': () => { throw 'no daemon'; },
      },
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    serveHome();
    render(<AppRoot />);
    await waitFor(() => expect(useAuthStore.getState().token).toBe('tok'));
    await waitFor(() => expect(warn).toHaveBeenCalledWith('[tray] setup failed (non-fatal):', 'no tray'));
    expect(warn).toHaveBeenCalledWith('[notifications] permission request failed (non-fatal):', 'no daemon');
    expect(await screen.findByTitle('Start Recording')).toBeInTheDocument();
    // The main window's later steps finish before the shell goes.
    await waitFor(() => expect(useStoragePreferenceStore.getState().hydrated).toBe(true));
  });

  it('in the floating window starts only the shared steps and needs no session', async () => {
    window.location.hash = '#/floater';
    native = freshFrame({}, { label: 'floater', commands: trayCommands });
    render(<AppRoot />);
    await waitFor(() => expect(useAuthStore.getState().hydrated).toBe(true));
    await waitFor(() => expect(useStoragePreferenceStore.getState().hydrated).toBe(true));
    expect(window.location.hash).toBe('#/floater');
    expect(native.callsOf('tray.new')).toHaveLength(0);
    expect(native.callsOf('deep_link.get_current')).toHaveLength(0);
    expect(window.open).toBe(originalOpen);
    expect(startRecordingEventBridge).toHaveBeenCalled();
  });
});

describe('routes', () => {
  it('shows the bottom navigation on "/" and nothing for an unknown path', async () => {
    native = freshFrame();
    useAuthStore.setState({ token: 'tok', user: { id: 1 }, hydrated: true });
    serveHome();
    const { unmount } = await renderRoutes('/');
    // Home's own parts may still be loading.
    expect(await screen.findByRole('button', { name: 'Home' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'History' })).toBeInTheDocument();
    unmount();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await renderRoutes('/no/such/path');
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('No routes matched location "/no/such/path"'));
    expect(screen.queryByRole('button')).not.toBeInTheDocument();
    expect(screen.getByTestId('location')).toHaveTextContent('/no/such/path');
  });

  it('shows nothing behind the guard until the session is read', async () => {
    native = freshFrame();
    await renderRoutes('/');
    expect(screen.queryByRole('button')).not.toBeInTheDocument();
    expect(screen.getByTestId('location')).toHaveTextContent('/');
    act(() => useAuthStore.setState({ hydrated: true }));
    expect(screen.getByTestId('location')).toHaveTextContent('/login');
  });

  it('says so while the stored session waits for the keyring, then shows where the session leads', async () => {
    native = freshFrame();
    useAuthStore.setState({ waitingForKeyring: true });
    await renderRoutes('/');
    expect(screen.getByText('Waiting for the keyring…')).toHaveAttribute('role', 'status');
    act(() => useAuthStore.setState({ hydrated: true, waitingForKeyring: false }));
    expect(screen.queryByText('Waiting for the keyring…')).not.toBeInTheDocument();
    expect(screen.getByTestId('location')).toHaveTextContent('/login');
  });
});

describe('RouteFollower', () => {
  it.each([
    ['main', '/recording'],
    ['floater', '/login'],
  ])('in the %s window a running session leads to %s', async (label, expected) => {
    native = freshFrame({}, { label });
    useAuthStore.setState({ hydrated: true });
    await renderRoutes('/login');
    act(() => useRecordingStore.setState({ status: 'recording' }));
    expect(screen.getByTestId('location')).toHaveTextContent(expected);
  });

  it('brings the main window back to the recording after any navigation', async () => {
    native = freshFrame();
    useAuthStore.setState({ token: 'tok', user: { id: 1 }, hydrated: true });
    useRecordingStore.setState({ status: 'paused' });
    serveHome();
    await renderRoutes('/');
    expect(screen.getByTestId('location')).toHaveTextContent('/recording');
    act(() => useRecordingStore.setState({ status: 'idle' }));
    expect(screen.getByTestId('location')).toHaveTextContent('/recording');
  });
});

// The page reports a render's exception as well as the boundary; the boundary's own report is
// what the tests assert.
function quietPageErrors() {
  const reported = (event: ErrorEvent) => event.preventDefault();
  window.addEventListener('error', reported);
  onTestFinished(() => window.removeEventListener('error', reported));
}

describe('ErrorBoundary', () => {
  it('shows the failure and renders the children again on "Try again"', async () => {
    let fail = true;
    function Fragile() {
      if (fail) throw new Error('screen exploded');
      return <p>all good</p>;
    }
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    quietPageErrors();
    native = freshFrame();
    render(<ErrorBoundary><Fragile /></ErrorBoundary>);
    expect(screen.getByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument();
    expect(screen.getByText('screen exploded')).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith('[error-boundary]', expect.any(Error), expect.any(String));
    fail = false;
    await userEvent.setup().click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('all good')).toBeInTheDocument();
  });

  it("shows the failure, not a blank window, when a screen's chunk cannot be loaded", async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    quietPageErrors();
    const Missing = lazyScreen(() => Promise.reject(new Error('Importing a module script failed.')), () => () => null);
    native = freshFrame();
    render(
      <ErrorBoundary>
        <Suspense fallback={null}>
          <Missing />
        </Suspense>
      </ErrorBoundary>,
    );
    expect(await screen.findByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument();
    expect(screen.getByText('Importing a module script failed.')).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith('[error-boundary]', expect.any(Error), expect.any(String));
  });
});
