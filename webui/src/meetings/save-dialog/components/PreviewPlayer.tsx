import { useEffect, useRef, useState } from 'react';
import { Pause, Play, RotateCcw, RotateCw } from 'react-feather';
import { seekKeyTarget, seekValueText } from '../../recording-cards/playback';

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
      <input
        type="range"
        aria-label="Playback position"
        min={0}
        max={length}
        step={0.1}
        value={Math.min(position, length)}
        onChange={(event) => seek(Number(event.target.value))}
        aria-valuetext={seekValueText(position, length, formatPlayerTime)}
        onKeyDown={(event) => {
          const to = seekKeyTarget(event, position, length);
          if (to !== null) seek(to);
        }}
        className="w-full accent-app-primary"
      />
      <div className="flex justify-between text-xs text-app-text-secondary">
        <span>{formatPlayerTime(position)}</span>
        <span>{formatPlayerTime(length)}</span>
      </div>
      <div className="mt-2 flex items-center justify-center gap-5">
        <button type="button" onClick={() => skip(-SKIP_SECONDS)} className="flex items-center gap-1 text-xs font-semibold text-app-text">
          <RotateCcw size={16} aria-hidden="true" />
          -10s
        </button>
        <button
          type="button"
          onClick={toggle}
          aria-label={playing ? 'Pause' : 'Play'}
          className="flex h-11 w-11 items-center justify-center rounded-full bg-app-primary text-white"
        >
          {playing ? <Pause size={20} aria-hidden="true" /> : <Play size={20} aria-hidden="true" />}
        </button>
        <button type="button" onClick={() => skip(SKIP_SECONDS)} className="flex items-center gap-1 text-xs font-semibold text-app-text">
          +10s
          <RotateCw size={16} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
