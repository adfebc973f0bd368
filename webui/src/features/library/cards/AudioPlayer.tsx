import { memo } from 'react';
import { Pause, Play, RotateCcw, RotateCw } from 'react-feather';
import { ACCENT } from '../../../shared/kit/contentCardParts';
import { PLAYBACK_SPEEDS, seekKeyTarget, seekValueText } from './playback';

export interface AudioPlayerProps {
  /** The audio is still loading: the controls show but do nothing yet. */
  loading?: boolean;
  isPlaying: boolean;
  currentPosition: number;
  /** 0 while no length is known. */
  totalDuration: number;
  formatTime: (seconds: number) => string;
  onPlayPause: () => void;
  onSkipForward: () => void;
  onSkipBackward: () => void;
  onSeek: (seconds: number) => void;
  /** With both, the rate buttons. */
  playbackSpeed?: number;
  onSpeedChange?: (rate: number) => void;
  /** The small form a dialog holds, whose skip buttons say their step. */
  compact?: boolean;
}

const LOOKS = {
  full: { seek: 'Seek', transport: 'my-3 gap-6', play: 'h-14 w-14 shadow', playIcon: 24 },
  compact: { seek: 'Playback position', transport: 'mt-2 gap-5', play: 'h-11 w-11', playIcon: 20 },
};

/** Playback controls only: the audio element is its owner's, which hands its state in. */
export function AudioPlayer({ loading = false, isPlaying, currentPosition, formatTime, compact = false, ...props }: AudioPlayerProps) {
  const look = LOOKS[compact ? 'compact' : 'full'];
  const total = Number.isFinite(props.totalDuration) && props.totalDuration > 0 ? props.totalDuration : 0;
  const played = total > 0 ? Math.min(100, (currentPosition / total) * 100) : 0;
  // Only the slider and the times follow the position; the buttons are drawn again only when
  // their own values change, not at every time update while playing.
  return (
    <>
      <input
        type="range"
        aria-label={look.seek}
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
      <Transport
        loading={loading}
        isPlaying={isPlaying}
        compact={compact}
        onPlayPause={props.onPlayPause}
        onSkipBackward={props.onSkipBackward}
        onSkipForward={props.onSkipForward}
      />
      {props.playbackSpeed !== undefined && props.onSpeedChange && <Speeds playbackSpeed={props.playbackSpeed} onSpeedChange={props.onSpeedChange} />}
    </>
  );
}

type TransportProps = Pick<AudioPlayerProps, 'isPlaying' | 'onPlayPause' | 'onSkipBackward' | 'onSkipForward'> & {
  loading: boolean;
  compact: boolean;
};

const Transport = memo(function Transport({ loading, isPlaying, compact, ...props }: TransportProps) {
  const look = LOOKS[compact ? 'compact' : 'full'];
  return (
    <div className={`flex items-center justify-center ${look.transport}`}>
      <SkipButton back compact={compact} disabled={loading} onClick={props.onSkipBackward} />
      <button
        type="button"
        title={isPlaying ? 'Pause' : 'Play'}
        aria-label={isPlaying ? 'Pause' : 'Play'}
        disabled={loading}
        onClick={props.onPlayPause}
        className={`flex items-center justify-center rounded-full text-white disabled:opacity-50 ${look.play}`}
        style={{ background: ACCENT }}
      >
        {isPlaying ? <Pause size={look.playIcon} aria-hidden="true" /> : <Play size={look.playIcon} className="ml-0.5" aria-hidden="true" />}
      </button>
      <SkipButton back={false} compact={compact} disabled={loading} onClick={props.onSkipForward} />
    </div>
  );
});

function SkipButton({ back, compact, disabled, onClick }: { back: boolean; compact: boolean; disabled: boolean; onClick: () => void }) {
  const Icon = back ? RotateCcw : RotateCw;
  if (compact) {
    return (
      <button type="button" disabled={disabled} onClick={onClick} className="flex items-center gap-1 text-xs font-semibold text-app-text">
        {back && <Icon size={16} aria-hidden="true" />}
        {back ? '-10s' : '+10s'}
        {!back && <Icon size={16} aria-hidden="true" />}
      </button>
    );
  }
  const label = back ? 'Back 10s' : 'Forward 10s';
  return (
    <button type="button" title={label} aria-label={label} disabled={disabled} onClick={onClick} className="rounded-full p-2 text-app-text hover:bg-app-hover disabled:opacity-40">
      <Icon size={20} />
    </button>
  );
}

const Speeds = memo(function Speeds({ playbackSpeed, onSpeedChange }: { playbackSpeed: number; onSpeedChange: (rate: number) => void }) {
  return (
    <>
      <p className="mb-2 text-xs text-app-text-secondary">Playback Speed</p>
      <div className="flex flex-wrap gap-2">
        {PLAYBACK_SPEEDS.map((rate) => {
          const active = rate === playbackSpeed;
          return (
            <button
              key={rate}
              type="button"
              aria-pressed={active}
              onClick={() => onSpeedChange(rate)}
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
