import { fetchRecordingPolicy, type RecordingPolicy } from '../drives/api/fetchRecordingPolicy';
import { loggableError } from '../recordings/utils/loggableError';
import type { SaveDestination } from './saveDestination';
import { useStoragePreferenceStore } from './stores/useStoragePreferenceStore';

export function policyRequiresCloud(policy: RecordingPolicy | null | undefined): boolean {
  return policy?.must_use_cloud === true && typeof policy.mobile_provider === 'string' && policy.mobile_provider !== '';
}

/** The name to show for the organisation's storage. */
export function policyStorageLabel(policy: RecordingPolicy | null | undefined): string {
  if (policy?.storage_label) return policy.storage_label;
  switch (policy?.mobile_provider) {
    case 'onedrive':
      return 'OneDrive';
    case 'drive':
      return 'Google Drive';
    case 's3':
      return policy.managed_storage ? 'TavikDrive' : 'Amazon S3';
    default:
      return 'organization storage';
  }
}

/** Where a save goes: the organisation's storage when its policy demands it, else the caller's choice, else the preference. */
export async function resolveSaveDestination(override?: SaveDestination | null): Promise<SaveDestination> {
  let policy: RecordingPolicy | null = null;
  try {
    policy = await fetchRecordingPolicy();
  } catch (error) {
    console.warn("[recording] enterprise policy check failed — falling back to the user's storage preference:", loggableError(error));
  }
  if (policyRequiresCloud(policy)) return policy!.mobile_provider as SaveDestination;
  if (override !== undefined && override !== null) return override;
  return useStoragePreferenceStore.getState().preference;
}
