import type { RecordingRecord, UploadLocation } from './records';

/** One view of a recording: a quick-view tab, a "More" menu row, a details section. */
export type QuickViewSection = 'summary' | 'actions' | 'speakers' | 'transcript' | 'ask-tavik';

type LocatedRecord = Pick<
  RecordingRecord,
  'upload_locations' | 'google_drive_file_id' | 'onedrive_file_id' | 'target_cloud_provider'
>;

export function uploadLocations(record: LocatedRecord): UploadLocation[] {
  return Array.isArray(record.upload_locations) ? (record.upload_locations as UploadLocation[]) : [];
}

const upper = (value: unknown) => (value === undefined || value === null ? '' : String(value)).toUpperCase();

export function hasAudioLocation(record: LocatedRecord, storageType: string): boolean {
  return uploadLocations(record).some(
    (entry) =>
      entry !== null &&
      typeof entry === 'object' &&
      upper(entry.storage_type) === storageType &&
      upper(entry.file_type) === 'AUDIO' &&
      typeof entry.file_id === 'string' &&
      entry.file_id !== '',
  );
}

const filled = (value: unknown) => typeof value === 'string' && value !== '';

export function isOrgStorageRecording(record: LocatedRecord): boolean {
  return hasAudioLocation(record, 'S3') || record.target_cloud_provider === 's3';
}

export function isGoogleDriveRecording(record: LocatedRecord): boolean {
  return filled(record.google_drive_file_id) || hasAudioLocation(record, 'GOOGLE_DRIVE');
}

export function isOneDriveRecording(record: LocatedRecord): boolean {
  return filled(record.onedrive_file_id) || hasAudioLocation(record, 'ONEDRIVE');
}

/** The cloud place of a recording; callers show "Local" themselves for local files. */
export function locationLabel(record: LocatedRecord, options: { compact?: boolean } = {}): string {
  if (isGoogleDriveRecording(record)) return 'Google Drive';
  if (isOneDriveRecording(record)) return 'OneDrive';
  if (isOrgStorageRecording(record)) return options.compact ? 'Org Storage' : 'Organization Storage';
  return 'Cloud';
}
