import { memo } from 'react';
import { Headphones, Trash2 } from 'react-feather';
import { AudioPlayer, type AudioPlayerProps } from './AudioPlayer';

export interface AudioPlayerCardProps extends Omit<AudioPlayerProps, 'playbackSpeed' | 'onSpeedChange' | 'compact'> {
  playbackSpeed: number;
  onSpeedChange: (rate: number) => void;
  onDeleteAudio?: () => void;
  isDeletingAudio: boolean;
}

/** The player on a card of its own, with the rate buttons and, where the audio may go, its delete button. */
export function AudioPlayerCard({ onDeleteAudio, isDeletingAudio, ...player }: AudioPlayerCardProps) {
  return (
    <section aria-busy={player.loading ?? false} className="rounded-2xl border border-app-border bg-white p-4">
      <TitleRow onDeleteAudio={onDeleteAudio} isDeletingAudio={isDeletingAudio} />
      <AudioPlayer {...player} />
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
