import { updatePendingEntry } from '../sync/pendingSync';
import { fetchPolicyInTime, policyRequiresCloud } from './resolveSaveDestination';
import type { SaveJob } from './saveJob';
import type { SaveDestination } from './saveDestination';
import { parkRecordFor, type KeptTake } from './writeAndPark';

export interface Route {
  destination: SaveDestination;
  /** The organisation keeps its recordings in its own storage only. */
  cloudRequired: boolean;
}

/**
 * The user's choice, unless the organisation's policy (asked now, never waited for long) sends the
 * take to its own storage: the parked entry then moves with it.
 */
export async function chooseDestination(job: SaveJob, kept: KeptTake): Promise<Route> {
  const policy = await fetchPolicyInTime();
  const cloudRequired = policyRequiresCloud(policy);
  const destination = cloudRequired ? (policy!.mobile_provider as SaveDestination) : job.chosen;
  if (kept.parked && destination !== job.chosen) {
    const park = parkRecordFor(destination, kept.paths!);
    await updatePendingEntry(job.id, { kind: park.kind, cloudProvider: park.cloudProvider });
  }
  return { destination, cloudRequired };
}
