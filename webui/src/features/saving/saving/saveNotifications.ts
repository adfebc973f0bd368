// What the user is told about a save. Each notice names the recording it is about, so that in the
// window the save's outcome takes the place of "Recording stopped" rather than stacking under it.
import { notify } from '../../take/recording/notify';
import { ownerSignedIn } from './saveJob';

export const notifySaveStarted = (inBackground: boolean, recordingId: string) =>
  notify('Recording stopped', inBackground ? 'Saving in the background…' : 'Uploading…', recordingId);

export const notifySaved = (title: string, recordingId: string) => notify('Recording saved', title, recordingId);

/** The take is parked: it syncs once the service can be reached, or once its user signs in again. */
export const notifyParked = (title: string, ownerId: string | number | null, recordingId: string) =>
  notify(
    'Saved on this device',
    ownerSignedIn(ownerId) ? `"${title}" will sync when you're back online.` : `"${title}" will sync after you sign in again.`,
    recordingId,
  );

/**
 * The service refused the cloud upload (`reason`): the take stays on this computer. With
 * `recordingId` this is the save's outcome; without it, a note beside the outcome still to come.
 */
export const notifyKeptOnThisComputer = (title: string, reason: string, recordingId?: string) =>
  notify('Saved on this device', `"${title}" could not go to the cloud (${reason}); it is kept on this computer.`, recordingId);

export const notifySaveFailed = (title: string, recordingId: string) => notify("Couldn't save recording", title, recordingId);
