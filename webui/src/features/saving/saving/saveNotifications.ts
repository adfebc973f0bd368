// What the user is told about a save.
import { notify } from '../../take/recording/notify';
import { ownerSignedIn } from './saveJob';

export const notifySaveStarted = (inBackground: boolean) =>
  notify('Recording stopped', inBackground ? 'Saving in the background…' : 'Uploading…');

export const notifySaved = (title: string) => notify('Recording saved', title);

/** The take is parked: it syncs once the service can be reached, or once its user signs in again. */
export const notifyParked = (title: string, ownerId: string | number | null) =>
  notify(
    'Saved on this device',
    ownerSignedIn(ownerId) ? `"${title}" will sync when you're back online.` : `"${title}" will sync after you sign in again.`,
  );

/** The service refused the cloud upload (`reason`): the take stays on this computer. */
export const notifyKeptOnThisComputer = (title: string, reason: string) =>
  notify('Saved on this device', `"${title}" could not go to the cloud (${reason}); it is kept on this computer.`);

export const notifySaveFailed = (title: string) => notify("Couldn't save recording", title);
