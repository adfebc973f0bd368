import { useEffect, useRef, useState } from 'react';
import { AudioPlayer } from '../../../library/cards/AudioPlayer';

export function formatPlayerTime(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0:00';
  const minutes = Math.floor(seconds / 60);
  const secs = Math.floor(seconds % 60);
  return `${minutes}:${String(secs).padStart(2, '0')}`;
}

const SKIP_SECONDS = 10;
// How long a closed preview waits for its audio to finish opening before letting go of it anyway.
export const OPENING_WAIT_MS = 3000;

/**
 * Plays the finished recording from its URL. The media opens at the first Play, not when the
 * review shows: an opened element buffers the whole take beside the page's own copy until the
 * review ends. Until then the take's own length (`seconds`) is shown.
 */
export function PreviewPlayer({ url, seconds }: { url: string; seconds: number }) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [loadedLength, setLoadedLength] = useState(0);
  const length = loadedLength > 0 ? loadedLength : Number.isFinite(seconds) && seconds > 0 ? seconds : 0;

  // Whether the element was given its source; whether it has finished opening it (metadata in,
  // or failed); where a seek made before that asked it to start.
  const opened = useRef(false);
  const settled = useRef(false);
  const startAt = useRef(0);

  // A removed element keeps its media pipeline, and the take it buffered, until it is collected;
  // letting go of the source when the player goes frees them at once. Not while the source is
  // still opening: the web view's media backend can hang the page when a pipeline that is still
  // starting is torn down (a Save pressed just after Play), so the release then waits until it
  // has opened, or a few seconds at most, as a removed element may never finish opening.
  useEffect(() => {
    const element = audio.current;
    return () => {
      if (!element || !opened.current) return;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const release = () => {
        clearTimeout(timer);
        element.removeEventListener('loadedmetadata', release);
        element.removeEventListener('error', release);
        element.removeAttribute('src');
        element.load();
      };
      if (settled.current) {
        release();
      } else {
        element.addEventListener('loadedmetadata', release);
        element.addEventListener('error', release);
        timer = setTimeout(release, OPENING_WAIT_MS);
      }
    };
  }, []);

  const seek = (to: number) => {
    if (audio.current && settled.current) audio.current.currentTime = to;
    else startAt.current = to;
    setPosition(to);
  };
  const skip = (delta: number) => seek(Math.min(length, Math.max(0, position + delta)));
  const toggle = () => {
    const element = audio.current;
    if (!element) return;
    if (!opened.current) {
      opened.current = true;
      element.src = url;
    }
    if (element.paused) element.play()?.catch((error: unknown) => console.warn('[save] preview playback failed:', error));
    else element.pause();
  };

  return (
    <div>
      <audio
        ref={audio}
        preload="none"
        className="hidden"
        data-testid="preview-audio"
        onLoadedMetadata={(event) => {
          settled.current = true;
          const element = event.currentTarget;
          setLoadedLength(Number.isFinite(element.duration) ? element.duration : 0);
          if (startAt.current > 0) element.currentTime = startAt.current;
          startAt.current = 0;
        }}
        onError={() => {
          settled.current = true;
        }}
        onTimeUpdate={(event) => setPosition(event.currentTarget.currentTime)}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
      />
      <AudioPlayer
        compact
        isPlaying={playing}
        currentPosition={position}
        totalDuration={length}
        formatTime={formatPlayerTime}
        onPlayPause={toggle}
        onSkipBackward={() => skip(-SKIP_SECONDS)}
        onSkipForward={() => skip(SKIP_SECONDS)}
        onSeek={seek}
      />
    </div>
  );
}
