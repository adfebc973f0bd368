// One save of a finished take: the snapshot frozen when the user saved, and the job it becomes.
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import type { TimeRange, TranscriptEntry } from '../../library/records/records';
import type { SessionAttachment } from '../../take/recording/stores/useRecordingStore';
import type { TakeJournal } from '../../take/recording/takeJournal';
import { chosenSaveDestination } from './resolveSaveDestination';
import type { CloudProvider, SaveDestination } from './saveDestination';

export const SIGNED_OUT_SAVE_MESSAGE = "You're signed out — sign in again to save this recording.";
export const SAVE_FALLBACK = 'Failed to save recording.';

/** Everything one save needs, frozen when the user saves, so the session can be released at once. */
export interface SaveSnapshot {
  title: string;
  tags: string[];
  destinationOverride: SaveDestination | null;
  /** Bytes once the job has read them, so it holds the audio once; null when `wavPath` has it. */
  wav: Blob | Uint8Array | null;
  /** The take's WAV as the shell made it from the journal at Stop; the save moves it into place. */
  wavPath?: string | null;
  recordingId: string;
  /** The signed-in user who started the take; its folder and queue entry are theirs. */
  ownerId: string | number | null;
  language: string;
  segments: TranscriptEntry[];
  durationSeconds: number;
  attachments: SessionAttachment[];
  /** Stretches (seconds) that have no transcript yet; kept in the transcript file for a later pass. */
  untranscribed?: TimeRange[];
  /** The take's copy on disk while it was recorded; it goes once the save has its own. */
  journal?: TakeJournal | null;
}

/** "kept": the service refused the cloud upload; the take waits here and the user has been told why. */
export type SaveJobResult = 'saved' | 'deferred' | 'kept';

export interface ParkRecord {
  kind: 'upload-cloud' | 'register-local';
  audioPath: string;
  transcriptPath: string;
  cloudProvider?: CloudProvider;
}

/** A save under way: its snapshot, the one copy of its audio, and whose and where it is. */
export interface SaveJob {
  snapshot: SaveSnapshot;
  id: string;
  /** Its bytes (emptied once the take is on disk), or the WAV file that moves into place. */
  audio: { audioBytes: Uint8Array } | { takeWavPath: string };
  ownerId: string | number;
  /** Where the user saves it; the organisation's policy, asked later, may send it elsewhere. */
  chosen: SaveDestination;
  /** Nothing is sent: the queue brings the take to the service later. */
  parkOnly: boolean;
}

/** Whether the user a take belongs to holds the session now; requests for the take need it. */
export function ownerSignedIn(ownerId: string | number | null): boolean {
  const { token, user } = useAuthStore.getState();
  return !!token && !!user && ownerId !== null && String(user.id) === String(ownerId);
}

/**
 * Names the take's owner and its audio: the WAV file the shell made, or the bytes, read once. A
 * take nobody owns cannot be saved or parked.
 */
export async function openSaveJob(snapshot: SaveSnapshot, parkOnly: boolean): Promise<SaveJob> {
  let audio: SaveJob['audio'];
  if (snapshot.wavPath) {
    audio = { takeWavPath: snapshot.wavPath };
  } else {
    const wav = snapshot.wav ?? new Uint8Array();
    const bytes = wav instanceof Uint8Array ? wav : new Uint8Array(await wav.arrayBuffer());
    // The job holds the audio once from here on.
    snapshot.wav = bytes;
    audio = { audioBytes: bytes };
  }
  const ownerId = snapshot.ownerId ?? useAuthStore.getState().user?.id ?? null;
  if (ownerId === null) throw new Error(SIGNED_OUT_SAVE_MESSAGE);
  return {
    snapshot,
    id: snapshot.recordingId,
    audio,
    ownerId,
    chosen: chosenSaveDestination(snapshot.destinationOverride),
    parkOnly: parkOnly || !ownerSignedIn(ownerId),
  };
}

/** The take waits on this computer; the queue brings it to the service. */
export function leftForTheQueue(job: SaveJob): 'deferred' {
  console.warn(`[recording] backend unreachable — "${job.snapshot.title}" kept on this device, sync queued`);
  return 'deferred';
}

/** The audio is not needed once the take is at its destination: let it go before the rest of the requests. */
export function letAudioGo(job: SaveJob): void {
  if ('audioBytes' in job.audio) job.audio = { audioBytes: new Uint8Array() };
  job.snapshot.wav = null;
}
