import { installFakeNative, type FakeNativeOptions } from '../shared/native/fake';
import { resetAuthStoreForTests } from '../shared/session/stores/useAuthStore';
import { resetLanguageStoreForTests } from '../shared/session/stores/useLanguageStore';
import { resetSettingsFileForTests } from '../shared/session/settingsStore';
import { resetTokenVaultForTests } from '../shared/session/utils/tokenVault';
import { onlineManager } from '@tanstack/react-query';
import { queryClient } from '../shared/session/queryClient';
import { useRecordingStore } from '../features/take/recording/stores/useRecordingStore';
import { useUploadStore } from '../features/upload/stores/useUploadStore';

export const SETTINGS = 'pelvarn-desktop.json';

/** Safe storage of the fake shell: sealing is reversible only through open, and never the plain text. */
export const safeStorage = {
  'secure_storage.is_available': () => true,
  'secure_storage.seal': (args: unknown) => `sealed:${btoa((args as { text: string }).text)}`,
  'secure_storage.open': (args: unknown) => {
    const { sealed } = args as { sealed: string };
    if (!sealed.startsWith('sealed:')) throw 'cannot open';
    return atob(sealed.slice('sealed:'.length));
  },
};

export const sealedForm = (token: string) => ({ sealed: `sealed:${btoa(token)}` });

/** Every frame store and cache back to a fresh page, with a fake shell holding `settings`. */
export function freshFrame(settings: Record<string, unknown> = {}, options: FakeNativeOptions = {}) {
  resetSettingsFileForTests();
  resetAuthStoreForTests();
  resetLanguageStoreForTests();
  resetTokenVaultForTests();
  queryClient.clear();
  onlineManager.setOnline(true);
  // A fresh page has no take: the store keeps one a test left open on a plain reset.
  useRecordingStore.setState({ status: 'idle' });
  useRecordingStore.getState().reset();
  useUploadStore.getState().reset();
  return installFakeNative({
    ...options,
    stores: { [SETTINGS]: settings, ...options.stores },
    commands: { ...safeStorage, ...options.commands },
  });
}
