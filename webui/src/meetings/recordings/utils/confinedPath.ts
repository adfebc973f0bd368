import { isFolderName } from '../../../frame/kit/folderName';
import { recordingFolder } from '../../storage/localRecordingStorage';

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

/**
 * The path when it lies inside the recording's own local folder, else null. Paths kept with a
 * recording (its `file_url`, `transcript_location`, a parked entry's files) are read, written
 * and deleted only through this check, so a wrong or hostile value cannot reach other files.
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
  if (!folder || !target || !target.startsWith(`${folder}/`)) return null;
  return target;
}
