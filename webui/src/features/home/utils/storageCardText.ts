export interface StorageFlags {
  oneDriveConnected: boolean;
  googleConnected: boolean;
  s3Connected: boolean;
  managedStorage: boolean;
}

export interface StorageCardText {
  title: string;
  subtitle: string;
  action: 'View' | 'Manage' | 'Connect';
  highlighted: boolean;
}

export const MANAGED_STORAGE_LINE = "Your organization's recordings are stored on TavikDrive";

/**
 * What Home's storage card says. For a personal user the title and highlight follow OneDrive
 * alone while the action follows either drive; the card never names Google Drive.
 */
export function storageCardText(flags: StorageFlags, member: boolean, admin: boolean): StorageCardText {
  if (member) {
    const present = flags.managedStorage || flags.oneDriveConnected || flags.googleConnected || flags.s3Connected;
    const action = admin ? 'Manage' : 'View';
    if (flags.managedStorage) return { title: 'Organization Storage', subtitle: MANAGED_STORAGE_LINE, action, highlighted: false };
    if (present) return { title: 'Organization Storage', subtitle: 'Organization cloud storage is connected', action, highlighted: false };
    if (admin) {
      return { title: 'Connect Organization Drive', subtitle: 'Connect cloud storage for your organization', action: 'Connect', highlighted: true };
    }
    return { title: 'Organization Storage', subtitle: 'Contact your admin to configure storage', action: 'View', highlighted: false };
  }
  if (flags.oneDriveConnected) return { title: 'OneDrive', subtitle: 'Recordings will be saved here', action: 'Manage', highlighted: false };
  return {
    title: 'Connect Drive',
    subtitle: 'Connect to save recordings',
    action: flags.googleConnected ? 'Manage' : 'Connect',
    highlighted: true,
  };
}
