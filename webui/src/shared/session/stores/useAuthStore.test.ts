import { inspect } from 'node:util';
import { http, HttpResponse } from 'msw';
import { freshFrame, safeStorage, sealedForm, SETTINGS } from '../../../test/frameState';
import { server } from '../../../test/server';
import type { FakeNative } from '../../native/fake';
import { apiClient } from '../api/apiClient';
import { queryClient } from '../queryClient';
import { useAuthStore, whenSessionShowable } from './useAuthStore';
import { useLanguageStore } from './useLanguageStore';
import { useRecordingStore } from '../../../features/take/recording/stores/useRecordingStore';
import { useUploadStore } from '../../../features/upload/stores/useUploadStore';
import { registerBeforeSignOut } from '../beforeSignOut';
import { eventually } from '../../../test/waits';

const API = 'http://127.0.0.1:8787/api';
const ada = { id: 42, name: 'Ada', email: 'ada@example.test', tandc: true };

let native: FakeNative;
afterEach(() => native.uninstall());

const auth = () => useAuthStore.getState();
const file = () => native.stores.get(SETTINGS) ?? {};

describe('session restore', () => {
  it('opens a sealed token and loads the language before showing the session', async () => {
    native = freshFrame({ token: sealedForm('tok-1'), user: ada, 'preferredLanguage:42': 'french' });
    await auth().hydrate();
    expect(auth()).toMatchObject({ token: 'tok-1', user: ada, hydrated: true });
    expect(useLanguageStore.getState().language).toBe('french');
  });

  it('seals a token an older version stored in the clear', async () => {
    native = freshFrame({ token: 'old-plain', user: ada });
    await auth().hydrate();
    expect(auth().token).toBe('old-plain');
    expect(file().token).toEqual(sealedForm('old-plain'));
  });

  it('without safe storage keeps the session in memory only and says so once', async () => {
    native = freshFrame(
      { token: 'old-plain', user: ada },
      { commands: { 'secure_storage.is_available': () => false } },
    );
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await auth().hydrate();
    expect(auth()).toMatchObject({ token: 'old-plain', user: ada, hydrated: true });
    expect(file()).toEqual({});

    await auth().login('tok-2', ada);
    expect(auth().token).toBe('tok-2');
    expect(JSON.stringify(file())).not.toContain('tok-2');
    await auth().updateUser({ name: 'Ada L.' });
    expect(file()).toEqual({});
    expect(warn.mock.calls.filter(([line]) => String(line).startsWith('[auth]'))).toHaveLength(1);
    expect(JSON.stringify(warn.mock.calls)).not.toContain('tok-2');
  });

  it.each([
    ['the file cannot be opened', {}, { 'store.load': () => { throw 'unreadable'; } }],
    ['the sealed token cannot be opened', { token: { sealed: 'garbage' }, user: ada }, {}],
  ])('starts signed out when %s', async (_name, stored, commands) => {
    native = freshFrame(stored, { commands });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await auth().hydrate();
    expect(auth()).toMatchObject({ token: null, user: null, hydrated: true });
    expect(error.mock.calls[0][0]).toMatch(/^\[auth\]/);
    // Nobody's language: not the stored user's, whose session did not come back.
    expect(useLanguageStore.getState()).toMatchObject({ userId: null, hydrated: true });
  });

  it('signs in with user null when only a token is stored; refresh then does nothing', async () => {
    native = freshFrame({ token: sealedForm('tok-1') });
    await auth().hydrate();
    expect(auth()).toMatchObject({ token: 'tok-1', user: null });
    const warn = vi.spyOn(console, 'warn');
    await auth().refreshUser();
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('a locked keyring', () => {
  // The shell's answers while the keyring holds the key behind its unlock prompt: a call that may
  // not prompt is refused at once; one that may waits for the user's answer to the prompt.
  function lockedKeyring() {
    let answer: (unlocked: boolean) => void = () => {};
    const prompted = new Promise<boolean>((resolve) => {
      answer = resolve;
    });
    const opened = async (args: unknown) => {
      const { sealed, prompt } = args as { sealed: string; prompt: boolean };
      if (!prompt || !(await prompted)) throw prompt ? 'dismissed' : 'locked';
      return safeStorage['secure_storage.open']({ sealed });
    };
    const sealing = async (args: unknown) => {
      if (!(await prompted)) throw 'locked';
      return safeStorage['secure_storage.seal'](args);
    };
    return {
      commands: { 'secure_storage.open': opened, 'secure_storage.seal': sealing, 'secure_storage.is_available': sealing },
      unlock: () => answer(true),
      dismiss: () => answer(false),
    };
  }

  it('shows the window while the prompt waits, then restores the session once unlocked', async () => {
    const keyring = lockedKeyring();
    native = freshFrame({ token: sealedForm('tok-1'), user: ada }, { commands: keyring.commands });
    const restored = auth().hydrate();
    await whenSessionShowable();
    expect(auth()).toMatchObject({ waitingForKeyring: true, hydrated: false });
    keyring.unlock();
    await restored;
    expect(auth()).toMatchObject({ token: 'tok-1', user: ada, hydrated: true, waitingForKeyring: false });
  });

  it('after a dismissed prompt: signed out, and a sign-in stays in memory, the stored session kept', async () => {
    const keyring = lockedKeyring();
    native = freshFrame({ token: sealedForm('tok-1'), user: ada }, { commands: keyring.commands });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    keyring.dismiss();
    await auth().hydrate();
    expect(auth()).toMatchObject({ token: null, user: null, hydrated: true });
    expect(useLanguageStore.getState().userId).toBeNull();
    expect(warn.mock.calls[0][0]).toMatch(/^\[auth\] the keyring stayed locked/);

    const grace = { ...ada, id: 7, name: 'Grace' };
    await auth().login('tok-2', grace);
    await auth().updateUser({ name: 'Grace H.' });
    expect(auth()).toMatchObject({ token: 'tok-2', user: { name: 'Grace H.' } });
    expect(file()).toEqual({ token: sealedForm('tok-1'), user: ada });
  });
});

describe('login', () => {
  it('stores the sealed token and the user, never the token in the clear', async () => {
    native = freshFrame({ 'preferredLanguage:42': 'german' });
    await auth().login('secret-token', ada);
    expect(file()).toMatchObject({ token: sealedForm('secret-token'), user: ada });
    expect(JSON.stringify(file())).not.toContain('secret-token');
    expect(auth()).toMatchObject({ token: 'secret-token', user: ada, hydrated: false });
    expect(useLanguageStore.getState().language).toBe('german');
  });

  it('after an unreadable settings file: starts signed out, and sign-in sets the file aside and signs in', async () => {
    native = freshFrame({}, { unreadableStores: [SETTINGS] });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await auth().hydrate();
    expect(auth()).toMatchObject({ token: null, user: null, hydrated: true });
    await auth().login('tok-3', ada);
    expect(auth()).toMatchObject({ token: 'tok-3', user: ada });
    expect(file()).toMatchObject({ token: sealedForm('tok-3'), user: ada });
    expect(native.callsOf('store.load').at(-1)?.args).toMatchObject({ path: SETTINGS, replace_unreadable: true });
    expect(error.mock.calls.map(([line]) => String(line).slice(0, 10))).toEqual(['[auth] cou', '[settings]']);
  });

  it('rejects without touching the state when the write fails', async () => {
    native = freshFrame({}, { commands: { 'store.set': () => { throw 'disk full'; } } });
    await expect(auth().login('tok', ada)).rejects.toBe('disk full');
    expect(auth()).toMatchObject({ token: null, user: null });
  });
});

describe('logout', () => {
  const kept = { 'preferredLanguage:42': 'german', storagePreference: 'drive', pendingRecordingSync: [{ userId: 42 }] };

  it('clears the session and resets the stores, keeping the other keys', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: ada, ...kept });
    await auth().hydrate();
    queryClient.setQueryData(['recordings'], [1]);
    useUploadStore.setState({ phase: 'uploading', fileName: 'a.wav' });
    useRecordingStore.setState({ finalText: 'left over' });

    await auth().logout();
    expect(file()).toEqual(kept);
    expect(auth()).toMatchObject({ token: null, user: null, hydrated: true });
    expect(queryClient.getQueryCache().getAll()).toHaveLength(0);
    expect(useLanguageStore.getState()).toMatchObject({ language: 'english', userId: null });
    expect(useUploadStore.getState()).toMatchObject({ phase: 'idle', fileName: null });
    expect(useRecordingStore.getState().finalText).toBe('');
  });

  it('leaves a take that is still open running, with its transcript', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: ada });
    await auth().hydrate();
    useRecordingStore.setState({ status: 'recording', finalText: 'the meeting so far' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await auth().logout();
    expect(auth().token).toBeNull();
    expect(useRecordingStore.getState()).toMatchObject({ status: 'recording', finalText: 'the meeting so far' });
    expect(warn).toHaveBeenCalledWith('[recording] reset while a recording is open: the recording is kept');
    useRecordingStore.setState({ status: 'idle' });
  });

  it('waits for the tasks registered before sign-out, at most 30 s, while the session still exists', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: ada });
    await auth().hydrate();
    const seen: unknown[] = [];
    const unregister = [
      registerBeforeSignOut(() => seen.push(auth().token, file().token)),
      registerBeforeSignOut(() => new Promise(() => {})),
    ];
    vi.useFakeTimers();
    try {
      let done = false;
      const logout = auth().logout().then(() => (done = true));
      await vi.advanceTimersByTimeAsync(29_000);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1_000);
      await logout;
      expect(seen).toEqual(['tok', sealedForm('tok')]);
      expect(auth().token).toBeNull();
    } finally {
      vi.useRealTimers();
      unregister.forEach((remove) => remove());
    }
  });

  it('stays signed in when the keys cannot be deleted', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: ada });
    await auth().hydrate();
    native.uninstall();
    native = freshFrame({}, { commands: { 'store.delete': () => { throw 'locked'; } } });
    useAuthStore.setState({ token: 'tok', user: ada, hydrated: true });
    await expect(auth().logout()).rejects.toBe('locked');
    expect(auth().token).toBe('tok');
  });
});

describe('user refresh and update', () => {
  it('merges the answer over the user and stores it', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: ada });
    await auth().hydrate();
    server.use(http.get(`${API}/table/user_data`, () => HttpResponse.json({ data: { data: { name: 'Ada Lovelace' } } })));
    await auth().refreshUser();
    expect(auth().user).toEqual({ ...ada, name: 'Ada Lovelace' });
    expect(file().user).toEqual({ ...ada, name: 'Ada Lovelace' });

    await auth().updateUser({ tandc: true, tandc_ts: '2024-05-01' });
    expect(file().user).toMatchObject({ name: 'Ada Lovelace', tandc_ts: '2024-05-01' });
  });

  it('keeps the user\'s id when a refresh names one that is not a folder name', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: ada });
    await auth().hydrate();
    server.use(http.get(`${API}/table/user_data`, () => HttpResponse.json({ data: { data: { id: '../../Desktop', name: 'Ada L.' } } })));
    await auth().refreshUser();
    expect(auth().user).toEqual({ ...ada, name: 'Ada L.' });
    expect(file().user).toEqual({ ...ada, name: 'Ada L.' });
  });

  it('logs a failed refresh and keeps the user; a 401 answer ends the session', async () => {
    native = freshFrame({ token: sealedForm('tok'), user: ada });
    await auth().hydrate();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    server.use(http.get(`${API}/table/user_data`, () => HttpResponse.json({ message: 'expired' }, { status: 401 })));
    await auth().refreshUser();
    expect(warn).toHaveBeenCalledWith('[auth] refreshUser failed (non-fatal):', expect.objectContaining({ status: 401 }));
    expect(inspect(warn.mock.calls, { depth: 8 })).not.toContain('Bearer');
    await eventually(() => expect(auth().token).toBeNull());
    expect(file()).toEqual({});
  });
});

describe('apiClient', () => {
  it('sends the fixed header always and the bearer token only while signed in', async () => {
    native = freshFrame();
    const seen: (string | null)[][] = [];
    server.use(
      http.get(`${API}/ping`, ({ request }) => {
        seen.push([request.headers.get('authorization'), request.headers.get('ngrok-skip-browser-warning')]);
        return HttpResponse.json({ data: 'pong' });
      }),
    );
    await apiClient.get('/ping');
    useAuthStore.setState({ token: 'tok-9' });
    await apiClient.get('/ping');
    expect(seen).toEqual([[null, 'true'], ['Bearer tok-9', 'true']]);
  });

  it('a 401 still fails to the caller and runs logout even when nobody is signed in', async () => {
    native = freshFrame({ storagePreference: 'local' });
    server.use(http.post(`${API}/auth/verify-otp`, () => HttpResponse.json({}, { status: 401 })));
    await expect(apiClient.post('/auth/verify-otp', {})).rejects.toMatchObject({ response: { status: 401 } });
    await eventually(() => expect(native.callsOf('store.delete')).toHaveLength(2));
    expect(file()).toEqual({ storagePreference: 'local' });
  });
});
