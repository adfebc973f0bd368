/** Where the user saves by default, or what an organisation policy puts in its place ("s3"). */
export type SaveDestination = 'local' | 'drive' | 'onedrive' | 's3';

/** The service's "cloud_provider" field. */
export type CloudProvider = 'google' | 'onedrive' | 's3';

export const STORAGE_PREFERENCE_KEY = 'storagePreference';
export const DEFAULT_SAVE_DESTINATION: SaveDestination = 'local';

export function cloudProviderFor(destination: SaveDestination | string): CloudProvider {
  if (destination === 'onedrive') return 'onedrive';
  if (destination === 's3') return 's3';
  return 'google';
}
