import { AudioPlayerCard } from '../../cards/AudioPlayerCard';
import { AtPosition } from '../../cards/positionStore';
import { formatPlaybackTime } from '../../records/recordingFormats';
import type { usePlayback } from '../hooks/usePlayback';

export interface PlaybackCardProps {
  playback: ReturnType<typeof usePlayback>;
  /** The audio is not in yet: the controls wait. */
  loading?: boolean;
  /** The length to show until the audio's own is known (the record's duration). */
  fallbackDuration: number;
  onDeleteAudio?: () => void;
  isDeletingAudio?: boolean;
}

/** `AudioPlayerCard` driven by the screen's one audio element. */
export function PlaybackCard({ playback, loading = false, fallbackDuration, onDeleteAudio, isDeletingAudio = false }: PlaybackCardProps) {
  return (
    <AtPosition store={playback.position}>
      {(currentPosition) => (
        <AudioPlayerCard
          loading={loading}
          isPlaying={playback.isPlaying}
          currentPosition={currentPosition}
          totalDuration={playback.loadedDuration > 0 ? playback.loadedDuration : fallbackDuration}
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
