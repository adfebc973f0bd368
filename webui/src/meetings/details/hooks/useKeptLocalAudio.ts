import { useCallback, useEffect, useRef } from 'react';
import { localAudioUrl, localFileExists } from '../../storage/localRecordingStorage';

/**
 * An audio reader for the content loader that keeps a local file's object URL for the whole
 * visit while its path stays the same: a reload after a content action or when the window comes
 * back re-reads only the transcript, so playback goes on undisturbed. A new path, a file that is
 * gone and leaving the screen revoke the kept URL.
 */
export function useKeptLocalAudio() {
  const kept = useRef<{ path: string; url: string | null } | null>(null);
  // One read per path at a time: two reloads close together share it.
  const pending = useRef<{ path: string; read: Promise<string | null> } | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (kept.current?.url) URL.revokeObjectURL(kept.current.url);
      kept.current = null;
    };
  }, []);

  const forget = useCallback(() => {
    if (kept.current?.url) URL.revokeObjectURL(kept.current.url);
    kept.current = null;
  }, []);

  const readAudio = useCallback(
    async (path: string): Promise<string | null> => {
      if (kept.current?.path === path && kept.current.url) {
        if (await localFileExists(path)) return kept.current.url;
        forget();
        return null;
      }
      if (pending.current?.path === path) return pending.current.read;
      const read = localAudioUrl(path).then((url) => {
        if (pending.current?.read === read) pending.current = null;
        if (!alive.current) {
          if (url) URL.revokeObjectURL(url);
          return null;
        }
        forget();
        kept.current = { path, url };
        return url;
      });
      pending.current = { path, read };
      return read;
    },
    [forget],
  );

  return { readAudio, forget };
}
