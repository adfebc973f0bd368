import type { MouseEvent } from 'react';
import { Calendar, Clock, Cloud, HardDrive, Share2, UploadCloud } from 'react-feather';
import { recordingTags, type RecordingRecord } from '../../records/records';
import { formatCardDate, formatCardDuration, recordingTypeLabel } from '../../records/recordingFormats';
import { RecordingMoreMenu } from '../../actions/components/RecordingMoreMenu';
import { locationLabel, type QuickViewSection } from '../../records/locations';
import { MAX_CARD_TAGS } from '../utils/historyList';
import { RoundIconButton } from '../../../../shared/kit/RoundIconButton';

export interface RecordingCardProps {
  record: RecordingRecord;
  onOpen: () => void;
  onShare: () => void;
  onOpenSection: (section: QuickViewSection) => void;
  onDelete: () => void;
}

function Place({ record }: { record: RecordingRecord }) {
  if (record.pending_sync) {
    return (
      <span className="flex items-center gap-1" style={{ color: '#B45309' }}>
        <UploadCloud size={12} aria-hidden="true" />
        Waiting to sync
      </span>
    );
  }
  if (record.file_location === 'local') {
    return (
      <span className="flex items-center gap-1">
        <HardDrive size={12} aria-hidden="true" />
        Local
      </span>
    );
  }
  return (
    <span className="flex items-center gap-1">
      <Cloud size={12} aria-hidden="true" />
      {locationLabel(record, { compact: true })}
    </span>
  );
}

export function RecordingCard({ record, onOpen, onShare, onOpenSection, onDelete }: RecordingCardProps) {
  const tags = recordingTags(record.file_tags);
  const title = record.file_name ?? '';
  return (
    <li
      className="flex cursor-pointer items-start gap-3 rounded-2xl border border-app-border bg-app-card p-4 hover:bg-app-hover"
      onClick={onOpen}
    >
      <div className="min-w-0 flex-1">
        {/* The card's own keyboard way in; a mouse click anywhere on the card does the same. */}
        <button type="button" className="block w-full truncate text-left font-semibold text-app-text" title={title}>
          {title}
        </button>
        <div className="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-app-text-secondary">
          <span className="flex items-center gap-1">
            <Calendar size={12} aria-hidden="true" />
            {record.created_at ? formatCardDate(record.created_at) : '—'}
          </span>
          <span className="flex items-center gap-1">
            <Clock size={12} aria-hidden="true" />
            {formatCardDuration(record.duration ?? 0)}
          </span>
          <Place record={record} />
        </div>
        <div className="mt-2 flex flex-wrap gap-1.5 text-xs">
          <span className="rounded-full border px-2 py-0.5" style={{ background: '#F5F3FF', borderColor: '#DDD6FE', color: '#6D28D9' }}>
            {recordingTypeLabel(record.recording_type)}
          </span>
          {tags.slice(0, MAX_CARD_TAGS).map((tag, index) => (
            <span key={index} className="rounded-full border border-app-border bg-app-bg px-2 py-0.5 text-app-text-secondary">
              {tag}
            </span>
          ))}
          {tags.length > MAX_CARD_TAGS && (
            <span className="rounded-full border border-app-border bg-app-bg px-2 py-0.5 text-app-text-secondary">
              …
            </span>
          )}
        </div>
      </div>
      <div className="flex items-center gap-1" onClick={(event: MouseEvent) => event.stopPropagation()}>
        <RoundIconButton label="Share" onClick={onShare}>
          <Share2 size={16} aria-hidden="true" />
        </RoundIconButton>
        <RecordingMoreMenu onOpenSection={onOpenSection} onDelete={onDelete} />
      </div>
    </li>
  );
}
