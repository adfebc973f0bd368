import { useCallback, useEffect, useLayoutEffect, useRef, useState, type SyntheticEvent } from 'react';
import { createPositionStore } from '../../cards/positionStore';
import { isServiceOrigin } from '../../../../shared/kit/contentAddresses';
import { downloadAudio } from '../../recordings/api/downloadAudio';
import { loggableError } from '../../recordings/utils/loggableError';

const revoke = (url: string | null | undefined) => {
  if (url?.startsWith('blob:')) URL.revokeObjectURL(url);
};

/**
 * The screen's one hidden audio element: its state, the controls behind `AudioPlayerCard`, and
 * the fallback that downloads a service-hosted URL the web view cannot play, once per URL at a time.
 * `knownLength` is the recording's length as its record gives it (0 when it gives none).
 */
export function usePlayback(audioUrl: string | null, fileName: string, knownLength = 0) {
  const audio = useRef<HTMLAudioElement>(null);
  const [isPlaying, setPlaying] = useState(false);
  // Read by the player and the transcript only: a time update does not re-render the screen.
  const [position] = useState(() => createPositionStore());
  const setPosition = position.set;
  const [loadedDuration, setLoadedDuration] = useState(0);
  const [playbackSpeed, setSpeed] = useState(1);
  const [audioError, setAudioError] = useState<string | null>(null);
  const [downloaded, setDownloaded] = useState<{ source: string; url: string } | null>(null);
  const [preparing, setPreparing] = useState(false);
  const downloading = useRef<string | null>(null);
  const mounted = useRef(true);
  const latestCopy = useRef<string | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      revoke(latestCopy.current);
    };
  }, []);

  // The source is kept for the visit: a reload that hands the same recording a new URL (a fresh
  // signature for the same file) must not restart what plays. Only a source that is gone, not
  // there yet or failed gives way.
  const [source, setSource] = useState(audioUrl);
  if (audioUrl !== source && (source === null || audioUrl === null || audioError !== null)) setSource(audioUrl);
  const playableUrl = downloaded && downloaded.source === source ? downloaded.url : source;

  // A new source starts from the beginning: the element loads it paused, so nothing of the old
  // one's state may stay on screen (a "Pause" button over an element that is not playing).
  const shown = useRef(playableUrl);
  useLayoutEffect(() => {
    if (shown.current === playableUrl) return;
    shown.current = playableUrl;
    setPlaying(false);
    position.set(0);
    setLoadedDuration(0);
    setAudioError(null);
  }, [playableUrl, position]);

  const onError = (event: SyntheticEvent<HTMLAudioElement>) => {
    const url = source;
    if (url && isServiceOrigin(url) && downloaded?.source !== url && downloading.current !== url) {
      downloading.current = url;
      setPreparing(true);
      downloadAudio(url, fileName)
        .then((copy) => {
          if (!mounted.current) return revoke(copy);
          revoke(latestCopy.current);
          latestCopy.current = copy;
          setDownloaded({ source: url, url: copy });
        })
        .catch((error: unknown) => {
          console.error('[recording] audio download for playback failed:', loggableError(error));
          if (!mounted.current) return;
          const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
          setAudioError(`Could not play the audio.${message ? ` ${message}` : ''}`);
        })
        .finally(() => {
          if (downloading.current === url) downloading.current = null;
          if (mounted.current) setPreparing(false);
        });
      return;
    }
    const code = event.currentTarget.error?.code;
    setAudioError(`Could not play the audio${code ? ` (code ${code})` : ''}.`);
  };

  const element = {
    ref: audio,
    src: playableUrl ?? undefined,
    preload: 'auto',
    onLoadedMetadata: (event: SyntheticEvent<HTMLAudioElement>) => {
      const duration = event.currentTarget.duration;
      setLoadedDuration(Number.isFinite(duration) && duration > 0 ? duration : 0);
      event.currentTarget.volume = 1;
      // Loading a source (the downloaded copy too) puts the element back to its default rate.
      event.currentTarget.playbackRate = playbackSpeed;
    },
    onTimeUpdate: (event: SyntheticEvent<HTMLAudioElement>) => setPosition(event.currentTarget.currentTime),
    onPlay: () => setPlaying(true),
    onPause: () => setPlaying(false),
    onEnded: () => setPlaying(false),
    onCanPlay: () => setAudioError(null),
    onError,
  };

  const onPlayPause = () => {
    const el = audio.current;
    if (!el) return;
    if (isPlaying) el.pause();
    else el.play().catch((error: unknown) => console.warn('[recording] playback did not start:', loggableError(error)));
  };
  // Stable, so memoised transcript rows keep their props while the position moves.
  const onSeek = useCallback(
    (seconds: number) => {
      if (audio.current) audio.current.currentTime = seconds;
      position.set(seconds);
    },
    [position],
  );
  // The recording's own length wins: for a file without a length in its header (an MP3 without a
  // Xing frame) the element only estimates one from its bit rate, and that estimate can run
  // minutes past the audio's end.
  const totalDuration = Number.isFinite(knownLength) && knownLength > 0 ? knownLength : loadedDuration;
  const skip = (step: number) => {
    const el = audio.current;
    if (!el) return;
    // Nor past what the element holds: before its metadata a skip stays where it is.
    const to = Math.min(Math.max(el.currentTime + step, 0), Math.min(totalDuration, loadedDuration));
    el.currentTime = to;
    setPosition(to);
  };
  const onSpeedChange = (rate: number) => {
    setSpeed(rate);
    if (audio.current) audio.current.playbackRate = rate;
  };
  /** After the audio is gone: playback stops and the position returns to 0. */
  const stop = () => {
    audio.current?.pause();
    setPlaying(false);
    setPosition(0);
  };

  return {
    element,
    playableUrl,
    isPlaying,
    position,
    totalDuration,
    playbackSpeed,
    preparing,
    audioError,
    dismissAudioError: () => setAudioError(null),
    onPlayPause,
    onSeek,
    onSkipForward: () => skip(10),
    onSkipBackward: () => skip(-10),
    onSpeedChange,
    stop,
  };
}
