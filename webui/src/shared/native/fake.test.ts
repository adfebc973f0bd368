import { afterEach, describe, expect, it } from 'vitest';
import { emit, invoke, listen } from './core';
import { installFakeNative, type FakeNative } from './fake';
import { load } from './store';
import { getCurrentWindow, getWindowByLabel } from './window';
import { onOpenUrl } from './deepLink';

let native: FakeNative;
afterEach(() => native?.uninstall());

describe('the fake shell', () => {
  it('routes commands to handlers and rejects unknown names with the shell text', async () => {
    native = installFakeNative({
      commands: {
        offline_whisper_status: () => ({ available: false, loaded: false, model_path: 'm.bin' }),
        offline_whisper_transcribe: (body, headers) => ({ size: (body as Uint8Array).length, lang: headers['x-language'] }),
        failing: () => {
          throw 'model missing';
        },
      },
    });
    await expect(invoke('offline_whisper_status')).resolves.toEqual({ available: false, loaded: false, model_path: 'm.bin' });
    await expect(
      invoke('offline_whisper_transcribe', new Uint8Array([1, 2, 3]), { headers: { 'x-language': 'en' } }),
    ).resolves.toEqual({ size: 3, lang: 'en' });
    await expect(invoke('failing')).rejects.toBe('model missing');
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('delivers emitted events to listeners until they unlisten', async () => {
    native = installFakeNative();
    const seen: unknown[] = [];
    const unlisten = await listen<{ status: string }>('recording://state', (e) => seen.push(e.payload));
    expect(native.listening('recording://state')).toBe(true);
    await emit('recording://state', { status: 'recording' });
    await Promise.resolve();
    native.deliver('recording://state', { status: 'paused' });
    unlisten();
    native.deliver('recording://state', { status: 'idle' });
    expect(seen).toEqual([{ status: 'recording' }, { status: 'paused' }]);
    expect(native.emitted).toEqual([{ event: 'recording://state', payload: { status: 'recording' }, target: null }]);
    await Promise.resolve();
    expect(native.listening('recording://state')).toBe(false);
  });

  it('keeps store files and saves on change', async () => {
    native = installFakeNative({ stores: { 'pelvarn-desktop.json': { token: 'abc' } } });
    const store = await load('pelvarn-desktop.json');
    expect(await store.get('token')).toBe('abc');
    expect(await store.get('missing')).toBeUndefined();
    await store.set('storagePreference', 'drive');
    expect(await store.delete('token')).toBe(true);
    expect(native.stores.get('pelvarn-desktop.json')).toEqual({ storagePreference: 'drive' });
  });

  it('lets a close request be prevented and otherwise destroys the window', async () => {
    native = installFakeNative({ label: 'main' });
    const win = getCurrentWindow();
    let prevent = true;
    await win.onCloseRequested((event) => {
      if (prevent) event.preventDefault();
    });
    native.deliver('window://close-requested', { label: 'main' });
    await new Promise((r) => setTimeout(r, 0));
    expect(native.windows.get('main')?.destroyed).toBe(false);
    prevent = false;
    native.deliver('window://close-requested', { label: 'main' });
    await new Promise((r) => setTimeout(r, 0));
    expect(native.windows.get('main')?.destroyed).toBe(true);
    expect(await getWindowByLabel('main')).toBeNull();
    expect(await getWindowByLabel('floater')).not.toBeNull();
  });

  it('hands new deep links to onOpenUrl', async () => {
    native = installFakeNative();
    const links: string[][] = [];
    await onOpenUrl((urls) => links.push(urls));
    native.deliver('deep-link://new-url', ['zorpavello://share/abc']);
    expect(links).toEqual([['zorpavello://share/abc']]);
  });
});
