import { AudioPlayerCard } from '../../cards/AudioPlayerCard';
import { AtPosition } from '../../cards/positionStore';
import { formatPlaybackTime } from '../../records/recordingFormats';
import type { usePlayback } from '../hooks/usePlayback';

export interface PlaybackCardProps {
  playback: ReturnType<typeof usePlayback>;
  /** The audio is not in yet: the controls wait. */
  loading?: boolean;
  onDeleteAudio?: () => void;
  isDeletingAudio?: boolean;
}

/** `AudioPlayerCard` driven by the screen's one audio element. */
export function PlaybackCard({ playback, loading = false, onDeleteAudio, isDeletingAudio = false }: PlaybackCardProps) {
  return (
    <AtPosition store={playback.position}>
      {(currentPosition) => (
        <AudioPlayerCard
          loading={loading}
          isPlaying={playback.isPlaying}
          currentPosition={currentPosition}
          totalDuration={playback.totalDuration}
          playbackSpeed={playback.playbackSpeed}
          formatTime={formatPlaybackTime}
          onPlayPause={playback.onPlayPause}
          onSkipForward={playback.onSkipForward}
          onSkipBackward={playback.onSkipBackward}
          onSpeedChange={playback.onSpeedChange}
          onSeek={playback.onSeek}
          onDeleteAudio={onDeleteAudio}
          isDeletingAudio={isDeletingAudio}
        />
      )}
    </AtPosition>
  );
}
