import { useEffect, useRef } from 'react';
import { loggableError } from '../../library/recordings/utils/loggableError';
import { useDriveConnections, type DriveConnections } from '../api/fetchDriveConnections';
import { useOrganizationStorageStatus, type OrganizationStorageStatus } from '../api/fetchOrganizationStorageStatus';

/** Where the user's recordings can be stored, as the screens show it. */
export interface StorageStatus {
  googleConnected: boolean;
  oneDriveConnected: boolean;
  s3Connected: boolean;
  /** The organisation's recordings go to storage the product runs: nothing to set up. */
  managedStorage: boolean;
  requiresOwnS3: boolean;
}

const NO_STORAGE: StorageStatus = { googleConnected: false, oneDriveConnected: false, s3Connected: false, managedStorage: false, requiresOwnS3: false };

function organizationStorage(status: OrganizationStorageStatus): StorageStatus {
  return {
    googleConnected: status.provider === 'google_drive' && status.connected === true,
    oneDriveConnected: status.provider === 'onedrive' && status.connected === true,
    s3Connected: status.s3_connected === true,
    managedStorage: status.requires_own_s3 !== true,
    requiresOwnS3: status.requires_own_s3 === true,
  };
}

const ownDrives = (connections: DriveConnections): StorageStatus => ({
  ...NO_STORAGE,
  googleConnected: connections.drive,
  oneDriveConnected: connections.onedrive,
});

/**
 * The storage status the service last reported: the organisation's storage for a member, the
 * user's own drives otherwise; all unconnected until the first answer. A failed read keeps what
 * the last one said and is logged with `failureLine`. `reload` reads it again.
 */
export function useStorageStatus(member: boolean, failureLine: string): { status: StorageStatus; reload: () => Promise<unknown> } {
  const organization = useOrganizationStorageStatus(member);
  const drives = useDriveConnections(!member);
  const query = member ? organization : drives;

  // A failure already in the cache when the screen opened is not this screen's to report.
  const reported = useRef(query.errorUpdatedAt);
  const { error, errorUpdatedAt } = query;
  useEffect(() => {
    if (!error || errorUpdatedAt <= reported.current) return;
    reported.current = errorUpdatedAt;
    console.warn(failureLine, loggableError(error));
  }, [error, errorUpdatedAt, failureLine]);

  let status = NO_STORAGE;
  if (member && organization.data) status = organizationStorage(organization.data);
  if (!member && drives.data) status = ownDrives(drives.data);
  return { status, reload: query.refetch };
}
