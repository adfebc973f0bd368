import { useState, type KeyboardEvent } from 'react';
import { Check, Cloud, Edit2, HardDrive, X } from 'react-feather';
import type { RecordingRecord } from '../records/records';
import { recordingTypeLabel } from '../records/recordingFormats';
import { locationLabel } from '../records/locations';
import { SparkleIcon } from '../../../shared/kit/icons';
import { formatRecordingDate } from './playback';

export interface RecordingHeaderProps {
  fileName: string;
  recordingId: string;
  createdAt?: string;
  duration: number;
  tags: string[];
  formatTime: (seconds: number) => string;
  recordingType?: string;
  isRefined: boolean;
  /** Completes when the new name is stored; a failure keeps the field open. */
  onRename?: (name: string) => Promise<void>;
  recording: RecordingRecord;
}

export function RecordingHeader(props: RecordingHeaderProps) {
  const { fileName, recordingId, createdAt, duration, tags, formatTime, recordingType, isRefined, onRename, recording } = props;
  const [editing, setEditing] = useState(false);
  const [editedName, setEditedName] = useState(fileName);
  const [saving, setSaving] = useState(false);

  const leave = () => {
    setEditing(false);
    setEditedName(fileName);
  };
  const confirm = async () => {
    const name = editedName.trim();
    if (!name || name === fileName || !onRename) return leave();
    setSaving(true);
    try {
      await onRename(name);
      setEditing(false);
    } catch {
      // The field stays open with the typed name; the caller reports nothing here.
    } finally {
      setSaving(false);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (!saving) void confirm();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      leave();
    }
  };

  const isLocal = recording.file_location === 'local';
  return (
    <section className="rounded-2xl border border-app-border bg-white p-4">
      {editing ? (
        <div className="flex items-center gap-2">
          <input
            aria-label="Recording name"
            autoFocus
            value={editedName}
            onChange={(event) => setEditedName(event.target.value)}
            onKeyDown={onKeyDown}
            className="min-w-0 flex-1 rounded-lg border border-app-border px-2 py-1 text-lg font-bold text-app-text"
          />
          <button type="button" title="Save name" aria-label="Save name" disabled={saving} onClick={() => void confirm()} className="rounded-lg p-1.5 text-green-600 hover:bg-app-hover disabled:opacity-50">
            <Check size={18} />
          </button>
          <button type="button" title="Cancel rename" aria-label="Cancel rename" onClick={leave} className="rounded-lg p-1.5 text-app-text-secondary hover:bg-app-hover">
            <X size={18} />
          </button>
        </div>
      ) : (
        <div className="flex items-center gap-2">
          <h2 className="min-w-0 truncate text-lg font-bold text-app-text">{fileName}</h2>
          {onRename && (
            <button
              type="button"
              title="Rename"
              aria-label="Rename"
              onClick={() => {
                setEditedName(fileName);
                setEditing(true);
              }}
              className="shrink-0 rounded-lg p-1.5 text-app-text-secondary hover:bg-app-hover"
            >
              <Edit2 size={16} />
            </button>
          )}
        </div>
      )}
      <p className="mt-1 min-h-5 text-sm text-app-text-secondary">{createdAt === undefined ? '' : formatRecordingDate(createdAt)}</p>
      <div className="mt-2 flex flex-wrap items-center gap-4 text-sm text-app-text">
        <span>Duration: {formatTime(duration)}</span>
        {isLocal ? (
          <span className="inline-flex items-center gap-1 text-gray-500">
            <HardDrive size={14} aria-hidden="true" />
            Local
          </span>
        ) : (
          <span className="inline-flex items-center gap-1" style={{ color: '#0078D4' }}>
            <Cloud size={14} aria-hidden="true" />
            {locationLabel(recording)}
          </span>
        )}
      </div>
      <p className="mt-1 text-xs text-gray-400">Recording Code: {recordingId}</p>
      <div className="mt-3 flex flex-wrap gap-2">
        <span className="rounded-full border border-[#DDD6FE] bg-[#F5F3FF] px-2.5 py-0.5 text-xs font-semibold text-[#6D28D9]">
          {recordingTypeLabel(recordingType)}
        </span>
        {isRefined && (
          <span className="inline-flex items-center gap-1 rounded-full border border-[#F5D0FE] bg-[#FDF4FF] px-2.5 py-0.5 text-xs font-semibold text-[#C026D3]">
            <SparkleIcon />
            Refined Transcript
          </span>
        )}
        {tags.map((tag, index) => (
          <span key={`${index}-${tag}`} className="rounded-full bg-gray-100 px-2.5 py-0.5 text-xs text-gray-600">
            {tag}
          </span>
        ))}
      </div>
    </section>
  );
}
