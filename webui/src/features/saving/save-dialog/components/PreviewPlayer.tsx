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

/** Plays the finished recording from its object URL. */
export function PreviewPlayer({ url }: { url: string }) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [length, setLength] = useState(0);

  // Whether the element has finished opening its source (metadata in, or failed).
  const settled = useRef(false);

  // A removed element keeps its media pipeline, and the take it buffered, until it is collected;
  // letting go of the source when the player goes frees them at once. Not while the source is
  // still opening: the web view's media backend can hang the page when a pipeline that is still
  // starting is torn down (a Save pressed at once), so the release then waits until it has opened,
  // or a few seconds at most, as a removed element may never finish opening.
  useEffect(() => {
    const element = audio.current;
    return () => {
      if (!element) return;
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

  const seek = (seconds: number) => {
    if (audio.current) audio.current.currentTime = seconds;
    setPosition(seconds);
  };
  const skip = (delta: number) => seek(Math.min(length, Math.max(0, position + delta)));
  const toggle = () => {
    const element = audio.current;
    if (!element) return;
    if (element.paused) element.play()?.catch((error: unknown) => console.warn('[save] preview playback failed:', error));
    else element.pause();
  };

  return (
    <div>
      <audio
        ref={audio}
        src={url}
        preload="metadata"
        className="hidden"
        data-testid="preview-audio"
        onLoadedMetadata={(event) => {
          settled.current = true;
          setLength(Number.isFinite(event.currentTarget.duration) ? event.currentTarget.duration : 0);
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
