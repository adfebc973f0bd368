import { freshFrame, SETTINGS } from '../../test/frameState';
import type { FakeNative } from '../native/fake';
import { settingsStore } from './settingsStore';

let native: FakeNative;
afterEach(() => native.uninstall());

describe('settingsStore', () => {
  it('tells an absent key (undefined) from a stored null', async () => {
    native = freshFrame({ kept: null });
    expect(await settingsStore.get('never')).toBeUndefined();
    expect(await settingsStore.get('kept')).toBeNull();
    await settingsStore.set('answer', { n: 1 });
    await settingsStore.delete('kept');
    await settingsStore.delete('never');
    expect(native.stores.get(SETTINGS)).toEqual({ answer: { n: 1 } });
  });

  it('shares one open among calls made while it runs', async () => {
    native = freshFrame({ a: 1, b: 2, c: 3 });
    const values = await Promise.all([settingsStore.get('a'), settingsStore.get('b'), settingsStore.get('c')]);
    expect(values).toEqual([1, 2, 3]);
    expect(native.callsOf('store.load')).toHaveLength(1);
    expect(native.callsOf('store.load')[0].args).toMatchObject({ path: SETTINGS, auto_save: true });
  });

  it('opens again after a failed open', async () => {
    let attempts = 0;
    native = freshFrame({ a: 1 }, {
      commands: {
        'store.load': () => {
          attempts += 1;
          if (attempts === 1) throw 'disk not ready';
          return 7;
        },
        'store.get': () => ['value', true],
      },
    });
    await expect(settingsStore.get('a')).rejects.toBe('disk not ready');
    await expect(settingsStore.get('a')).resolves.toBe('value');
    expect(attempts).toBe(2);
  });
});
