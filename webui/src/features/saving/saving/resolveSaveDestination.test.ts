import { http, HttpResponse } from 'msw';
import { resetSettingsFileForTests } from '../../../shared/session/settingsStore';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import type { RecordingPolicy } from '../../drives/api/fetchRecordingPolicy';
import { API, startServiceServer } from '../../../test/serviceServer';
import { policyStorageLabel, resolveSaveDestination } from './resolveSaveDestination';
import { cloudProviderFor, type SaveDestination } from './saveDestination';
import { useStoragePreferenceStore } from './stores/useStoragePreferenceStore';

const { server } = startServiceServer();
let native: FakeNative;

beforeEach(() => {
  native = installFakeNative({ stores: { 'pelvarn-desktop.json': { storagePreference: 'onedrive' } } });
  resetSettingsFileForTests();
  useStoragePreferenceStore.setState({ preference: 'local', hydrated: false });
});
afterEach(() => native.uninstall());

const policy = (fields: Partial<RecordingPolicy>): RecordingPolicy => ({
  must_use_cloud: false, mobile_provider: '', storage_label: '', managed_storage: false, ...fields,
});

describe('resolveSaveDestination', () => {
  it.each<[string, RecordingPolicy | 'fails', SaveDestination, SaveDestination | undefined, SaveDestination]>([
    ['no policy, no choice: the preference', policy({}), 'drive', undefined, 'drive'],
    ['no policy: the dialog’s choice', policy({}), 'drive', 'local', 'local'],
    ['a policy that forces the managed storage', policy({ must_use_cloud: true, mobile_provider: 's3' }), 'local', 'drive', 's3'],
    ['a policy that forces OneDrive', policy({ must_use_cloud: true, mobile_provider: 'onedrive' }), 'drive', undefined, 'onedrive'],
    ['a forcing policy without a provider does not apply', policy({ must_use_cloud: true, mobile_provider: '' }), 'drive', 'local', 'local'],
    ['a provider without the rule does not apply', policy({ must_use_cloud: false, mobile_provider: 's3' }), 'onedrive', undefined, 'onedrive'],
    ['a failed policy check falls back to the choice', 'fails', 'drive', 'onedrive', 'onedrive'],
    ['a failed policy check falls back to the preference', 'fails', 'drive', undefined, 'drive'],
  ])('%s', async (_case, answer, preference, override, expected) => {
    server.use(http.get(`${API}/enterprise/recording/policy`, () =>
      answer === 'fails' ? HttpResponse.error() : HttpResponse.json({ data: answer })));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    useStoragePreferenceStore.setState({ preference });
    expect(await resolveSaveDestination(override)).toBe(expected);
    if (answer === 'fails') expect(warn.mock.calls[0][0]).toBe("[recording] enterprise policy check failed — falling back to the user's storage preference:");
  });
});

it.each([
  ['drive', 'google'], ['local', 'google'], ['onedrive', 'onedrive'], ['s3', 's3'],
] as const)('cloudProviderFor(%s) is %s', (destination, provider) => {
  expect(cloudProviderFor(destination)).toBe(provider);
});

it.each([
  [policy({ storage_label: 'Vault', mobile_provider: 's3' }), 'Vault'],
  [policy({ mobile_provider: 'drive' }), 'Google Drive'],
  [policy({ mobile_provider: 's3', managed_storage: true }), 'TavikDrive'],
  [policy({ mobile_provider: 's3' }), 'Amazon S3'],
  [null, 'organization storage'],
])('policyStorageLabel names %j %s', (value, label) => {
  expect(policyStorageLabel(value)).toBe(label);
});

describe('useStoragePreferenceStore', () => {
  it('hydrates from the settings file and writes a new choice before taking it', async () => {
    await useStoragePreferenceStore.getState().hydrate();
    expect(useStoragePreferenceStore.getState()).toMatchObject({ preference: 'onedrive', hydrated: true });
    await useStoragePreferenceStore.getState().setPreference('drive');
    expect(native.stores.get('pelvarn-desktop.json')).toMatchObject({ storagePreference: 'drive' });
  });

  it('keeps the old choice when the write fails', async () => {
    native.uninstall();
    native = installFakeNative({ commands: { 'store.set': () => { throw 'disk full'; } } });
    resetSettingsFileForTests();
    await expect(useStoragePreferenceStore.getState().setPreference('drive')).rejects.toBe('disk full');
    expect(useStoragePreferenceStore.getState().preference).toBe('local');
  });

  it('defaults to local when nothing is stored', async () => {
    native.uninstall();
    native = installFakeNative();
    resetSettingsFileForTests();
    await useStoragePreferenceStore.getState().hydrate();
    expect(useStoragePreferenceStore.getState()).toMatchObject({ preference: 'local', hydrated: true });
  });
});
