import { fetchRecordingPolicy, type RecordingPolicy } from '../../drives/api/fetchRecordingPolicy';
import { loggableError } from '../../library/recordings/utils/loggableError';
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

/** How long a save waits for the organisation's policy before it goes by the stored preference. */
export const POLICY_LOOKUP_TIMEOUT_MS = 10_000;

/** The organisation's policy, or null when the service does not answer in time or at all. */
export async function fetchPolicyInTime(): Promise<RecordingPolicy | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error('the policy lookup timed out')), POLICY_LOOKUP_TIMEOUT_MS);
  });
  try {
    return await Promise.race([fetchRecordingPolicy(), late]);
  } catch (error) {
    console.warn("[recording] enterprise policy check failed — falling back to the user's storage preference:", loggableError(error));
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** The destination without asking the service: the caller's choice, else the stored preference. */
export function chosenSaveDestination(override?: SaveDestination | null): SaveDestination {
  if (override !== undefined && override !== null) return override;
  return useStoragePreferenceStore.getState().preference;
}

/** Where a save goes: the organisation's storage when its policy demands it, else the caller's choice, else the preference. */
export async function resolveSaveDestination(override?: SaveDestination | null): Promise<SaveDestination> {
  const policy = await fetchPolicyInTime();
  if (policyRequiresCloud(policy)) return policy!.mobile_provider as SaveDestination;
  return chosenSaveDestination(override);
}
