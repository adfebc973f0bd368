import type { RecordingPolicy } from '../../../drives/api/fetchRecordingPolicy';
import type { CloudProvider } from '../../../saving/saving/saveDestination';
import { policyRequiresCloud } from '../../../saving/saving/resolveSaveDestination';

export interface MoveTarget {
  id: CloudProvider;
  name: string;
  connected: boolean;
}

export function moveTargets(oneDriveConnected: boolean, googleConnected: boolean, policy: RecordingPolicy | null): MoveTarget[] {
  const required = policyRequiresCloud(policy) ? policy!.mobile_provider : null;
  if (required === 's3') {
    return [{ id: 's3', name: policy!.storage_label || 'Organization Storage', connected: true }];
  }
  return [
    { id: 'onedrive', name: required === 'onedrive' ? 'OneDrive (Organization)' : 'OneDrive', connected: oneDriveConnected },
    { id: 'google', name: required === 'drive' ? 'Google Drive (Organization)' : 'Google Drive', connected: googleConnected },
  ];
}
