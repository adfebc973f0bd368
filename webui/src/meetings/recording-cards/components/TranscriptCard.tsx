import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { ArrowRight, Check, Copy, Edit3, FileText, Loader, MoreVertical, X } from 'react-feather';
import type { TranscriptEntry } from '../../records/records';
import { SpeakerEditor } from '../../recording-actions/components/SpeakerEditor';
import { useModalFocus } from '../../recording-actions/hooks/useModalFocus';
import { mergeSpeakerTurns, transcriptCopyText, transcriptPreview, type MergedEntry } from '../utils/transcriptText';

export interface RefineButton {
  label: string;
  isRefining: boolean;
  onPress: () => void;
}

export interface TranscriptCardProps {
  segments: TranscriptEntry[];
  title: string;
  hideSpeaker: boolean;
  currentPosition: number;
  formatTime: (seconds: number) => string;
  onSeek: (seconds: number) => void;
  speakers: string[];
  /** Completes when the names are stored; a failure keeps the editor open. */
  onRenameSpeakers?: (mapping: Record<string, string>) => Promise<void>;
  savingSpeakers: boolean;
  refineButton?: RefineButton;
}

const COPIED_MS = 2000;

function useCopy(text: () => string) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text());
    } catch {
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return { copied, copy };
}

function CopyTranscriptButton({ copied, onCopy }: { copied: boolean; onCopy: () => void }) {
  return (
    <button type="button" title="Copy transcript" aria-label="Copy transcript" onClick={onCopy} className="rounded-lg p-1.5 hover:bg-app-hover">
      {copied ? <Check size={16} color="#10B981" data-testid="copied" /> : <Copy size={16} className="text-app-text-secondary" />}
    </button>
  );
}

const isActiveAt = (entry: MergedEntry, position: number) =>
  position >= (entry.start ?? 0) && (entry.end === undefined || position < entry.end);

interface RowProps {
  entry: MergedEntry;
  active: boolean;
  hideSpeaker: boolean;
  formatTime: (seconds: number) => string;
  onSeek: (seconds: number) => void;
}

// Memoised: a position update while playing re-renders only the rows whose dot changes.
const TranscriptRow = memo(function TranscriptRow({ entry, active, hideSpeaker, formatTime, onSeek }: RowProps) {
  const stamp = formatTime(Math.floor(entry.start ?? 0));
  const seek = () => {
    if (entry.start !== undefined) onSeek(entry.start);
  };
  if (hideSpeaker) {
    return (
      <p className="mb-3 leading-relaxed">
        <button type="button" onClick={seek} className="mr-1 font-mono text-xs text-app-primary hover:underline">
          [{stamp}]
        </button>
        {entry.text}
      </p>
    );
  }
  return (
    <div className="mb-4">
      <div className="mb-1 flex items-center gap-2">
        <button type="button" onClick={seek} className="rounded bg-gray-100 px-1.5 py-0.5 font-mono text-xs text-app-text-secondary hover:bg-gray-200">
          {stamp}
        </button>
        <span className="text-sm font-bold text-gray-600">{entry.speaker}</span>
        {active && <span data-testid="active-dot" className="h-2 w-2 rounded-full bg-app-primary" />}
      </div>
      <p className="leading-relaxed">{entry.text}</p>
    </div>
  );
});

function FullTranscript({
  title,
  entries,
  props,
  copied,
  onCopy,
  onClose,
}: {
  title: string;
  entries: MergedEntry[];
  props: TranscriptCardProps;
  copied: boolean;
  onCopy: () => void;
  onClose: () => void;
}) {
  const { ref, onKeyDown } = useModalFocus<HTMLDivElement>({ onEscape: onClose });
  const { currentPosition, hideSpeaker, formatTime, onSeek } = props;
  return (
    <div
      className="fixed inset-0 z-50 flex items-end justify-center bg-black/50 sm:items-center sm:px-5"
      onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}
      onClick={(event) => event.target === event.currentTarget && onClose()}
      data-testid="transcript-backdrop"
    >
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby="full-transcript-title"
        onKeyDown={onKeyDown}
        className="flex max-h-[85vh] w-full flex-col rounded-t-2xl bg-app-card shadow-xl sm:max-w-[560px] sm:rounded-2xl"
      >
        <div className="flex items-center gap-2 border-b border-app-border px-4 py-3">
          <button type="button" aria-label="Close" onClick={onClose} className="rounded-lg p-1.5 hover:bg-app-hover">
            <X size={18} />
          </button>
          <h2 id="full-transcript-title" className="flex-1 text-lg font-bold text-app-text">
            {title}
          </h2>
          <CopyTranscriptButton copied={copied} onCopy={onCopy} />
        </div>
        <div className="overflow-y-auto px-5 py-4 text-sm text-app-text" data-testid="transcript-entries">
          {entries.map((entry, index) => (
            <TranscriptRow
              key={index}
              entry={entry}
              active={!hideSpeaker && isActiveAt(entry, currentPosition)}
              hideSpeaker={hideSpeaker}
              formatTime={formatTime}
              onSeek={onSeek}
            />
          ))}
        </div>
      </div>
    </div>
  );
}

/** A recording's transcript: a preview, the full view whose timestamps seek, copying and speaker editing. */
export function TranscriptCard(props: TranscriptCardProps) {
  const { segments, title, hideSpeaker, speakers, onRenameSpeakers, savingSpeakers, refineButton } = props;
  const [fullViewOpen, setFullViewOpen] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [speakerEditorOpen, setSpeakerEditorOpen] = useState(false);
  const entries = useMemo(() => mergeSpeakerTurns(segments), [segments]);
  const preview = useMemo(() => transcriptPreview(entries), [entries]);
  const { copied, copy } = useCopy(() => transcriptCopyText(segments, hideSpeaker));
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const closeOutside = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [menuOpen]);

  const saveSpeakers = async (mapping: Record<string, string>) => {
    if (!onRenameSpeakers) return;
    try {
      await onRenameSpeakers(mapping);
      setSpeakerEditorOpen(false);
    } catch {
      // The editor stays open with the typed names; the screen shows the failure.
    }
  };

  const hasSegments = segments.length > 0;
  return (
    <section className="rounded-2xl border border-app-border bg-white p-4">
      <div className="mb-3 flex items-center gap-2">
        <FileText size={18} className="text-app-primary" aria-hidden="true" />
        <h3 className="flex-1 font-semibold text-app-text">{title}</h3>
        {hasSegments && <CopyTranscriptButton copied={copied} onCopy={() => void copy()} />}
        {onRenameSpeakers && !hideSpeaker && (
          <div ref={menu} className="relative">
            <button type="button" title="More" aria-label="More" aria-expanded={menuOpen} onClick={() => setMenuOpen((open) => !open)} className="rounded-lg p-1.5 hover:bg-app-hover">
              <MoreVertical size={16} className="text-app-text-secondary" />
            </button>
            {menuOpen && (
              <div role="menu" className="absolute right-0 z-10 mt-1 w-44 rounded-xl border border-app-border bg-white py-1 shadow-lg">
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenuOpen(false);
                    setSpeakerEditorOpen(true);
                  }}
                  className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm text-app-text hover:bg-app-hover"
                >
                  <Edit3 size={14} aria-hidden="true" />
                  Edit Speakers
                </button>
              </div>
            )}
          </div>
        )}
      </div>
      {hasSegments ? (
        <button type="button" onClick={() => setFullViewOpen(true)} className="w-full rounded-xl bg-app-bg p-3 text-left hover:bg-app-hover">
          <p className="line-clamp-4 text-sm text-app-text">{preview}</p>
          <span className="mt-2 inline-flex items-center text-sm font-semibold text-app-primary">
            View Full Transcript <ArrowRight size={14} aria-hidden="true" />
          </span>
        </button>
      ) : (
        <p className="text-sm text-gray-400 italic">No transcript generated for this recording</p>
      )}
      {refineButton && (
        <button
          type="button"
          disabled={refineButton.isRefining}
          onClick={refineButton.onPress}
          className="mt-3 flex w-full items-center justify-center gap-2 rounded-xl border border-app-primary px-4 py-2 text-sm font-semibold text-app-primary hover:bg-app-hover disabled:opacity-60"
        >
          {refineButton.isRefining ? <Loader size={15} className="animate-spin" aria-hidden="true" /> : <Edit3 size={15} aria-hidden="true" />}
          {refineButton.label}
        </button>
      )}
      {fullViewOpen && hasSegments && (
        <FullTranscript title={title} entries={entries} props={props} copied={copied} onCopy={() => void copy()} onClose={() => setFullViewOpen(false)} />
      )}
      {speakerEditorOpen && onRenameSpeakers && (
        <SpeakerEditor speakers={speakers} saving={savingSpeakers} onCancel={() => setSpeakerEditorOpen(false)} onSave={(mapping) => void saveSpeakers(mapping)} />
      )}
    </section>
  );
}
