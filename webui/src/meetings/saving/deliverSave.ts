// A save's delivery: the take goes to the cloud, or is registered with the service as a
// recording kept on this computer; a refused cloud upload falls back to the latter.
import { errorText } from '../../frame/session/utils/errorTexts';
import { FileOnDisk } from '../../native/multipart';
import { registerLocalRecording } from '../recordings/api/registerLocalRecording';
import { uploadRecordingToCloud } from '../recordings/api/uploadRecordingToCloud';
import { loggableError } from '../recordings/utils/loggableError';
import { RECORDING_AUDIO_FILE_NAME } from '../storage/localRecordingStorage';
import { removePendingEntry, updatePendingEntry, withKeptFolder } from '../sync/pendingSync';
import { isNetworkFailure } from '../sync/utils/isNetworkFailure';
import type { Route } from './chooseDestination';
import { leftForTheQueue, letAudioGo, SAVE_FALLBACK, type SaveJob } from './saveJob';
import { cloudProviderFor } from './saveDestination';
import { notifyKeptOnThisComputer } from './saveNotifications';
import type { KeptTake, LocalCopy } from './writeAndPark';

/** The take as the service has it now. */
export interface Delivered {
  serviceId: string;
  /** A recording kept on this computer, registered with the service. */
  keptLocally: boolean;
}

/** The take did not reach the service and waits on this computer. */
export type WaitingHere = 'deferred' | 'kept';

const idFrom = (answer: { id?: string | number } | null | undefined, fallback: string) =>
  answer?.id !== undefined && answer.id !== null ? String(answer.id) : fallback;

export async function deliver(job: SaveJob, kept: KeptTake, route: Route): Promise<Delivered | WaitingHere> {
  const sent = route.destination === 'local' ? { serviceId: job.id, keptLocally: true } : await uploadToCloud(job, kept, route);
  if (typeof sent === 'string') return sent;
  letAudioGo(job);
  return sent.keptLocally && kept.paths ? registerLocally(job, kept, kept.paths) : sent;
}

async function uploadToCloud(job: SaveJob, kept: KeptTake, { destination, cloudRequired }: Route): Promise<Delivered | WaitingHere> {
  const { snapshot, id } = job;
  try {
    const answer = await uploadRecordingToCloud({
      recordingId: id,
      // The local copy goes from disk: the upload adds no copy of the take to the page.
      bytes: kept.paths ? new FileOnDisk(kept.paths.audioPath) : job.audio,
      fileName: RECORDING_AUDIO_FILE_NAME,
      title: snapshot.title,
      tags: snapshot.tags,
      durationSeconds: snapshot.durationSeconds,
      segments: snapshot.segments,
      recordingType: 'live',
      language: snapshot.language,
      cloudProvider: cloudProviderFor(destination),
    });
    return { serviceId: idFrom(answer, id), keptLocally: false };
  } catch (error) {
    if (isNetworkFailure(error) && kept.parked) return leftForTheQueue(job);
    if (isNetworkFailure(error) || !kept.paths) throw error;
    const reason = errorText(error, SAVE_FALLBACK);
    // The organisation keeps its recordings in its storage only: the take waits here for it.
    if (cloudRequired && kept.parked) {
      console.warn(`[recording] cloud upload refused for ${id}; kept for the organisation's storage:`, loggableError(error));
      void notifyKeptOnThisComputer(snapshot.title, reason);
      return 'kept';
    }
    console.warn(`[recording] cloud upload refused for ${id}; keeping it as a local recording:`, loggableError(error));
    void notifyKeptOnThisComputer(snapshot.title, reason);
    if (kept.parked) await updatePendingEntry(id, { kind: 'register-local', cloudProvider: undefined });
    return { serviceId: id, keptLocally: true };
  }
}

async function registerLocally(job: SaveJob, kept: KeptTake, paths: LocalCopy): Promise<Delivered | WaitingHere> {
  const { snapshot, id } = job;
  try {
    const answer = await registerLocalRecording({
      id,
      fileName: snapshot.title,
      fileTags: snapshot.tags,
      audioPath: paths.audioPath,
      transcriptPath: paths.transcriptPath,
      durationSeconds: snapshot.durationSeconds,
      language: snapshot.language,
      recordingType: 'live',
    });
    return { serviceId: idFrom(answer, id), keptLocally: true };
  } catch (error) {
    if (isNetworkFailure(error) && kept.parked) return leftForTheQueue(job);
    // Refused: the files stay in the folder, neither registered nor queued; the user is told where.
    if (kept.parked) await removePendingEntry(id);
    throw new Error(await withKeptFolder(errorText(error, SAVE_FALLBACK), paths.audioPath), { cause: error });
  }
}
