import { freshFrame, SETTINGS } from '../../../test/frameState';
import type { FakeNative } from '../../native/fake';
import { settingsStore } from '../settingsStore';
import { useLanguageStore } from './useLanguageStore';
import { eventually } from '../../../test/waits';

let native: FakeNative;
afterEach(() => native.uninstall());

const state = () => useLanguageStore.getState();

describe('useLanguageStore', () => {
  it.each([
    ['a stored null', { preferredLanguage: null }, 1],
    ['a stored text', { preferredLanguage: 'french' }, 1],
    ['nothing', {}, 0],
  ])('deletes the old shared key holding %s', async (_name, stored, deletes) => {
    native = freshFrame({ ...stored, 'preferredLanguage:7': 'german' });
    await state().hydrate(7);
    expect(native.callsOf('store.delete')).toHaveLength(deletes);
    expect(native.stores.get(SETTINGS)).not.toHaveProperty('preferredLanguage');
    expect(state()).toMatchObject({ language: 'german', userId: '7', hydrated: true });
  });

  it('keys user 0 by "0", reads a stored null as english, and treats "" as nobody', async () => {
    native = freshFrame({ 'preferredLanguage:0': null });
    await state().hydrate(0);
    expect(native.callsOf('store.get').map((c) => (c.args as { key: string }).key)).toContain('preferredLanguage:0');
    expect(state()).toMatchObject({ language: 'english', userId: '0', hydrated: true });

    const calls = native.calls.length;
    const pending = state().hydrate('');
    expect(state()).toMatchObject({ language: 'english', userId: null, hydrated: true });
    await pending;
    expect(native.calls.length).toBe(calls);
  });

  it('never applies the language of a user whose load was overtaken', async () => {
    native = freshFrame();
    const releases: ((value: string) => void)[] = [];
    const get = settingsStore.get.bind(settingsStore);
    vi.spyOn(settingsStore, 'get').mockImplementation(((key: string) => {
      if (key === 'preferredLanguage:A') return new Promise<string>((resolve) => releases.push(resolve));
      if (key === 'preferredLanguage:B') return Promise.resolve('spanish');
      return get(key);
    }) as typeof settingsStore.get);

    const a = state().hydrate('A');
    await eventually(() => expect(releases).toHaveLength(1));
    await state().hydrate('B');
    releases[0]('french');
    await a;
    expect(state()).toMatchObject({ language: 'spanish', userId: 'B', hydrated: true });

    const c = state().hydrate('A');
    await eventually(() => expect(releases).toHaveLength(2));
    state().reset();
    releases[1]('french');
    await c;
    expect(state()).toMatchObject({ language: 'english', userId: null });
  });

  it('keeps english and ends hydrated when the load fails', async () => {
    native = freshFrame({}, { commands: { 'store.load': () => { throw 'unreadable'; } } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await state().hydrate(5);
    expect(state()).toMatchObject({ language: 'english', userId: '5', hydrated: true });
    expect(error).toHaveBeenCalledWith('[language] failed to load preferred language:', 'unreadable');
  });

  it('writes a choice for the signed-in user only', async () => {
    native = freshFrame();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await state().setLanguage('hindi');
    expect(state().language).toBe('hindi');
    expect(warn).toHaveBeenCalledWith('[language] no signed-in account; language kept for this session only');
    expect(native.callsOf('store.set')).toHaveLength(0);

    await state().hydrate(9);
    await state().setLanguage('polish');
    expect(native.stores.get(SETTINGS)).toEqual({ 'preferredLanguage:9': 'polish' });
  });

  it('keeps a choice it could not write for this run', async () => {
    native = freshFrame({}, { commands: { 'store.set': () => { throw 'read-only'; } } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await state().hydrate(1);
    await expect(state().setLanguage('thai')).resolves.toBeUndefined();
    expect(state().language).toBe('thai');
    expect(error).toHaveBeenCalledWith('[language] failed to persist preferred language:', 'read-only');
  });
});
