import { isFolderName } from '../../../../shared/kit/folderName';
import { RECORDINGS_DIR_NAME, recordingFolder } from '../../../saving/storage/localRecordingStorage';

// "." and ".." resolved textually; null for a path that is not absolute.
function normalized(path: string): string | null {
  if (!path.startsWith('/')) return null;
  const parts: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  return `/${parts.join('/')}`;
}

// The part of a path below ".../Zorpavello/<user>/<recording>/", or null.
function belowRecordingFolder(target: string, userId: string, recordingId: string): string | null {
  const parts = target.split('/');
  for (let i = parts.length - 4; i >= 0; i--) {
    if (parts[i] === RECORDINGS_DIR_NAME && parts[i + 1] === userId && parts[i + 2] === recordingId) return parts.slice(i + 3).join('/');
  }
  return null;
}

/**
 * The path when it lies inside the recording's own local folder, else null. Paths kept with a
 * recording (its `file_url`, `transcript_location`, a parked entry's files) are read, written
 * and deleted only through this check, so a wrong or hostile value cannot reach other files.
 * A path kept under an earlier Downloads folder (renamed or moved since) is the same file in
 * today's: stored paths are absolute, the folder they name may not be.
 */
export async function confinedRecordingPath(
  path: unknown,
  userId: string | number,
  recordingId: string,
): Promise<string | null> {
  // Whatever a stored record or an answer holds: anything but a text names no file.
  if (typeof path !== 'string' || path === '' || !isFolderName(String(userId)) || !isFolderName(String(recordingId))) return null;
  const folder = normalized(await recordingFolder(userId, recordingId));
  const target = normalized(path);
  if (!folder || !target) return null;
  if (target.startsWith(`${folder}/`)) return target;
  const below = belowRecordingFolder(target, String(userId), String(recordingId));
  return below ? `${folder}/${below}` : null;
}
