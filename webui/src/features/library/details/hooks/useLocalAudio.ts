import { useCallback, useEffect, useRef, useState } from 'react';
import { localAudioUrl, localFileExists } from '../../../saving/storage/localRecordingStorage';

export interface LocalAudio {
  /** The address the audio plays from disk at; null when there is no file, or until it is known. */
  url: string | null;
  /** Not read yet, or being read. */
  loading: boolean;
  /** After the file is deleted: the URL goes. */
  forget: () => void;
}

/**
 * A local recording's audio for the visit: asked for once `ready` holds (after the transcript),
 * as the shell's address that plays the file from disk. The address is not kept in the query
 * cache: a reload of the content, however it races with the request, never replaces the address
 * the audio element is loading (which would restart what plays).
 *
 * `revision` changes with every reload of the content: the kept address is then checked against
 * the file and dropped when the file is gone. A new path asks anew.
 */
export function useLocalAudio(path: string | null, ready: boolean, revision: unknown): LocalAudio {
  // What the last read gave, for which path.
  const [read, setRead] = useState<{ path: string; url: string | null } | null>(null);
  const reading = useRef<string | null>(null);
  const alive = useRef(true);

  const forget = useCallback(() => {
    reading.current = null;
    setRead((last) => (last ? { path: last.path, url: null } : last));
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!ready || path === null || reading.current === path) return;
    if (read?.path === path) {
      // The same file as before: only whether it is still there.
      const kept = read;
      if (kept.url) {
        void localFileExists(path).then((there) => {
          if (!there && alive.current) setRead((last) => (last === kept ? { path, url: null } : last));
        });
      }
      return;
    }
    reading.current = path;
    void localAudioUrl(path).then((url) => {
      // Superseded by another path or by the file's deletion, or the screen was left.
      if (!alive.current || reading.current !== path) return;
      reading.current = null;
      setRead({ path, url });
    });
    // A new path, readiness or a reload runs it; its own result is no reason to.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, ready, revision]);

  const current = ready && path !== null && read?.path === path;
  return { url: current ? read.url : null, loading: ready ? path !== null && !current : true, forget };
}
