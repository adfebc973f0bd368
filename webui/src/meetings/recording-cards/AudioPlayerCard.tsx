import { memo } from 'react';
import { Headphones, Pause, Play, RotateCcw, RotateCw, Trash2 } from 'react-feather';
import { ACCENT } from '../../frame/kit/contentCardParts';
import { PLAYBACK_SPEEDS, seekKeyTarget, seekValueText } from './playback';

export interface AudioPlayerCardProps {
  /** The audio is still loading: the controls show but do nothing yet. */
  loading?: boolean;
  isPlaying: boolean;
  currentPosition: number;
  /** 0 while no length is known. */
  totalDuration: number;
  playbackSpeed: number;
  formatTime: (seconds: number) => string;
  onPlayPause: () => void;
  onSkipForward: () => void;
  onSkipBackward: () => void;
  onSpeedChange: (rate: number) => void;
  onSeek: (seconds: number) => void;
  onDeleteAudio?: () => void;
  isDeletingAudio: boolean;
}

/** Playback controls only: the screen owns the audio element and hands its state in. */
export function AudioPlayerCard(props: AudioPlayerCardProps) {
  const { loading = false, isPlaying, currentPosition, playbackSpeed, formatTime, onDeleteAudio, isDeletingAudio } = props;
  const total = Number.isFinite(props.totalDuration) && props.totalDuration > 0 ? props.totalDuration : 0;
  const played = total > 0 ? Math.min(100, (currentPosition / total) * 100) : 0;
  // Only the slider and the times follow the position; the rest is drawn again only when its own
  // values change, not at every time update while playing.
  return (
    <section aria-busy={loading} className="rounded-2xl border border-app-border bg-white p-4">
      <TitleRow onDeleteAudio={onDeleteAudio} isDeletingAudio={isDeletingAudio} />
      <input
        type="range"
        aria-label="Seek"
        min={0}
        max={total}
        step={0.1}
        disabled={loading}
        value={Math.min(currentPosition, total)}
        onChange={(event) => props.onSeek(Number(event.target.value))}
        aria-valuetext={seekValueText(currentPosition, total, formatTime)}
        onKeyDown={(event) => {
          const to = seekKeyTarget(event, currentPosition, total);
          if (to !== null) props.onSeek(to);
        }}
        className="w-full cursor-pointer appearance-none rounded-full"
        style={{ height: 6, background: `linear-gradient(to right, ${ACCENT} ${played}%, #F3F4F6 ${played}%)` }}
        data-played={played}
      />
      <div className="mt-1 flex justify-between text-xs text-app-text-secondary">
        <span data-testid="position">{formatTime(currentPosition)}</span>
        <span data-testid="total">{formatTime(total)}</span>
      </div>
      <Controls
        loading={loading}
        isPlaying={isPlaying}
        playbackSpeed={playbackSpeed}
        onPlayPause={props.onPlayPause}
        onSkipBackward={props.onSkipBackward}
        onSkipForward={props.onSkipForward}
        onSpeedChange={props.onSpeedChange}
      />
    </section>
  );
}

const TitleRow = memo(function TitleRow({ onDeleteAudio, isDeletingAudio }: Pick<AudioPlayerCardProps, 'onDeleteAudio' | 'isDeletingAudio'>) {
  return (
    <div className="mb-3 flex items-center gap-2">
      <Headphones size={18} className="text-app-primary" aria-hidden="true" />
      <h3 className="flex-1 font-semibold text-app-text">Audio Playback</h3>
      {onDeleteAudio && (
        <button
          type="button"
          title="Delete audio file"
          aria-label="Delete audio file"
          disabled={isDeletingAudio}
          onClick={onDeleteAudio}
          className="rounded-lg bg-red-50 p-1.5 text-red-500 hover:bg-red-100 disabled:opacity-50"
        >
          <Trash2 size={15} />
        </button>
      )}
    </div>
  );
});

type ControlsProps = Pick<
  AudioPlayerCardProps,
  'isPlaying' | 'playbackSpeed' | 'onPlayPause' | 'onSkipBackward' | 'onSkipForward' | 'onSpeedChange'
> & { loading: boolean };

const Controls = memo(function Controls({ loading, isPlaying, playbackSpeed, ...props }: ControlsProps) {
  return (
    <>
      <div className="my-3 flex items-center justify-center gap-6">
        <button type="button" title="Back 10s" aria-label="Back 10s" disabled={loading} onClick={props.onSkipBackward} className="rounded-full p-2 text-app-text hover:bg-app-hover disabled:opacity-40">
          <RotateCcw size={20} />
        </button>
        <button
          type="button"
          title={isPlaying ? 'Pause' : 'Play'}
          aria-label={isPlaying ? 'Pause' : 'Play'}
          disabled={loading}
          onClick={props.onPlayPause}
          className="flex h-14 w-14 items-center justify-center rounded-full text-white shadow disabled:opacity-50"
          style={{ background: ACCENT }}
        >
          {isPlaying ? <Pause size={24} /> : <Play size={24} className="ml-0.5" />}
        </button>
        <button type="button" title="Forward 10s" aria-label="Forward 10s" disabled={loading} onClick={props.onSkipForward} className="rounded-full p-2 text-app-text hover:bg-app-hover disabled:opacity-40">
          <RotateCw size={20} />
        </button>
      </div>
      <p className="mb-2 text-xs text-app-text-secondary">Playback Speed</p>
      <div className="flex flex-wrap gap-2">
        {PLAYBACK_SPEEDS.map((rate) => {
          const active = rate === playbackSpeed;
          return (
            <button
              key={rate}
              type="button"
              aria-pressed={active}
              onClick={() => props.onSpeedChange(rate)}
              className={`rounded-full px-3 py-1 text-xs font-semibold ${active ? 'text-white' : 'bg-gray-100 text-app-text'}`}
              style={active ? { background: ACCENT } : undefined}
            >
              {`${rate}x`}
            </button>
          );
        })}
      </div>
    </>
  );
});
