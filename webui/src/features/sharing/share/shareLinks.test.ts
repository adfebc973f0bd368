import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { NEW_URL_EVENT } from '../../../shared/native/deepLink';
import {
  resetShareLinksForTests,
  shareTokenFromUrl,
  startShareLinkHandler,
  takePendingShareToken,
} from './shareLinks';
import { eventually } from '../../../test/waits';
import { freshFrame } from '../../../test/frameState';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { resetBeforeSignOutForTests } from '../../../shared/session/beforeSignOut';

describe('shareTokenFromUrl', () => {
  it.each([
    ['zorpavello://share/abc123', 'abc123'],
    ['PELVARNAPP://SHARE/abc123', 'abc123'],
    ['ZorpaVello://Share/abc123', 'abc123'],
    ['zorpavello://share/abc/more/path', 'abc'],
    ['zorpavello://share/abc?x=1', 'abc'],
    ['zorpavello://share/abc#frag', 'abc'],
    ['zorpavello://share/a%20b+c', 'a b+c'],
    ['zorpavello://share/', null],
    ['zorpavello:///share/abc', null],
    ['zorpavello://open/abc', null],
    ['https://share/abc', null],
    [' zorpavello://share/abc', null],
  ])('%j gives %j', (url, token) => {
    expect(shareTokenFromUrl(url)).toBe(token);
  });

  it.each([
    ['a malformed escape', 'zorpavello://share/%E0%A4%A'],
    ['an encoded lone surrogate', 'zorpavello://share/%ED%A0%80'],
    ['a lone surrogate', 'zorpavello://share/a\uD800b'],
  ])('fails on %s', (_, url) => {
    expect(() => shareTokenFromUrl(url)).toThrow(URIError);
  });
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('startShareLinkHandler', () => {
  let native: FakeNative;
  beforeEach(() => {
    resetShareLinksForTests();
    resetBeforeSignOutForTests();
    window.location.hash = '';
  });
  afterEach(() => native.uninstall());

  it('opens the first share link the program started with, once', async () => {
    native = installFakeNative({
      deepLinks: ['https://example.test', 'zorpavello://share/a%20b', 'zorpavello://share/second'],
      windows: { main: { visible: false }, floater: { visible: false } },
    });
    startShareLinkHandler();
    startShareLinkHandler();
    await eventually(() => expect(window.location.hash).toBe('#/shared/a%20b'));
    await eventually(() => expect(native.windows.get('main')).toMatchObject({ visible: true, focused: true }));
    expect(native.callsOf('deep_link.get_current')).toHaveLength(1);
    expect(takePendingShareToken()).toBe('a b');
    expect(takePendingShareToken()).toBeNull();
  });

  it('handles later links; a batch with a malformed token is dropped whole', async () => {
    native = installFakeNative({ deepLinks: null });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    startShareLinkHandler();
    await settle();

    native.deliver(NEW_URL_EVENT, ['zorpavello://share/good', 'zorpavello://share/%ZZ']);
    expect(window.location.hash).toBe('');
    expect(takePendingShareToken()).toBeNull();

    native.deliver(NEW_URL_EVENT, ['pelvarnapp://share/later']);
    expect(window.location.hash).toBe('#/shared/later');
    native.deliver(NEW_URL_EVENT, ['pelvarnapp://share/newer']);
    expect(takePendingShareToken()).toBe('newer');
  });

  it('drops a batch whose token no route can carry without showing the window or throwing', async () => {
    native = installFakeNative({ deepLinks: ['zorpavello://share/\uD800'], windows: { main: { visible: false } } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    warn.mockClear();
    startShareLinkHandler();
    await settle();
    native.deliver(NEW_URL_EVENT, ['pelvarnapp://share/ok\uDC00', 'zorpavello://share/fine']);
    await settle();
    expect(window.location.hash).toBe('');
    expect(takePendingShareToken()).toBeNull();
    expect(native.windows.get('main')).toMatchObject({ visible: false });
    expect(warn).toHaveBeenCalledWith('[share] ignored a share link with a malformed token:', expect.any(URIError));
  });

  it.each([
    ['.', '#/shared/%2E'],
    ['..', '#/shared/%2E%2E'],
    ['%2E%2E', '#/shared/%2E%2E'],
    ['a.b', '#/shared/a.b'],
  ])('carries the token %j as data: %j', async (token, hash) => {
    native = installFakeNative({ deepLinks: null });
    startShareLinkHandler();
    await settle();
    native.deliver(NEW_URL_EVENT, [`zorpavello://share/${token}`]);
    expect(window.location.hash).toBe(hash);
  });

  it('forgets a waiting link when the session ends, so the next user to sign in does not get it', async () => {
    native.uninstall();
    native = freshFrame({}, { deepLinks: ['zorpavello://share/for-jo'] });
    useAuthStore.setState({ token: 'jo-token', user: { id: 1 }, hydrated: true });
    startShareLinkHandler();
    await eventually(() => expect(window.location.hash).toBe('#/shared/for-jo'));
    await useAuthStore.getState().logout();
    expect(takePendingShareToken()).toBeNull();
  });

  it('still listens when the start-up query fails', async () => {
    native = installFakeNative({ commands: { 'deep_link.get_current': () => { throw 'no plugin'; } } });
    startShareLinkHandler();
    await settle();
    native.deliver(NEW_URL_EVENT, ['zorpavello://share/t1']);
    expect(window.location.hash).toBe('#/shared/t1');
  });
});
