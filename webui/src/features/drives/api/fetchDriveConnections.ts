import { queryOptions, useQuery } from '@tanstack/react-query';
import { fetchGoogleDriveStatus } from './fetchGoogleDriveStatus';
import { fetchOneDriveStatus } from './fetchOneDriveStatus';
import { driveKeys } from './keys';

/** Whether each of the user's own drives is connected, by the save destination it serves. */
export interface DriveConnections {
  onedrive: boolean;
  drive: boolean;
}

/** Both drives' status, or a failure: one drive's status alone is never taken. */
export async function fetchDriveConnections(): Promise<DriveConnections> {
  const [oneDrive, google] = await Promise.all([fetchOneDriveStatus(), fetchGoogleDriveStatus()]);
  return { onedrive: oneDrive.connected === true, drive: google.connected === true };
}

// Read again when it may have changed (a screen or the save dialog opens, the window comes back,
// a connection ends): a failed read keeps what is shown until then, and is not tried again.
export const driveConnectionsQueryOptions = () =>
  queryOptions({ queryKey: driveKeys.connections(), queryFn: fetchDriveConnections, retry: false });

export function useDriveConnections(enabled = true) {
  return useQuery({ ...driveConnectionsQueryOptions(), enabled });
}
