import { memo, useCallback, useLayoutEffect, useMemo, useState } from 'react';
import { Edit3, FileText, MoreVertical } from 'react-feather';
import { useMenuButton } from '../../../shared/kit/useMenuButton';
import type { TranscriptEntry } from '../records/records';
import { SpeakerEditor } from '../actions/components/SpeakerEditor';
import { CardShell, CopyButton, EmptyState, FullView, PreviewBox, Spinner } from '../../../shared/kit/contentCardParts';
import { createPositionStore, usePositionSelector, type PositionStore } from './positionStore';
import { WindowedRows } from './WindowedRows';
import { mergeSpeakerTurns, transcriptCopyText, transcriptPreview, type MergedEntry } from './transcriptText';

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

const isActiveAt = (entry: MergedEntry, position: number) =>
  position >= (entry.start ?? 0) && (entry.end === undefined || position < entry.end);

interface RowProps {
  entry: MergedEntry;
  position: PositionStore;
  hideSpeaker: boolean;
  formatTime: (seconds: number) => string;
  onSeek: (seconds: number) => void;
}

// Each row reads only whether its own dot shows: a position update while playing re-renders the
// rows whose dot changes and nothing else of a long transcript.
const TranscriptRow = memo(function TranscriptRow({ entry, position, hideSpeaker, formatTime, onSeek }: RowProps) {
  const active = usePositionSelector(position, (seconds) => !hideSpeaker && isActiveAt(entry, seconds));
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

// A row's height before it is measured: its text's lines at the full view's width, the stamp row
// and the gap below.
const estimateRow = (entry: MergedEntry, hideSpeaker: boolean) =>
  Math.ceil(Math.max(entry.text.length, 1) / 90) * 23 + (hideSpeaker ? 12 : 44);

// Memoised on everything but the position, which the rows read themselves; only the rows in and
// near the view are drawn.
const TranscriptRows = memo(function TranscriptRows({ entries, ...rest }: Omit<RowProps, 'entry'> & { entries: MergedEntry[] }) {
  const estimate = useCallback((index: number) => estimateRow(entries[index], rest.hideSpeaker), [entries, rest.hideSpeaker]);
  const renderRow = (index: number) => <TranscriptRow entry={entries[index]} {...rest} />;
  return <WindowedRows key={entries.length} count={entries.length} estimate={estimate} renderRow={renderRow} />;
});

/** A recording's transcript: a preview, the full view whose timestamps seek, copying and speaker editing. */
export function TranscriptCard({ currentPosition, ...rest }: TranscriptCardProps) {
  const [position] = useState(() => createPositionStore(currentPosition));
  useLayoutEffect(() => position.set(currentPosition), [position, currentPosition]);
  return <TranscriptCardBody {...rest} position={position} />;
}

// Everything but the position, which only the rows read: a time update while playing renders
// none of the card.
const TranscriptCardBody = memo(function TranscriptCardBody(props: Omit<TranscriptCardProps, 'currentPosition'> & { position: PositionStore }) {
  const { segments, title, hideSpeaker, position, formatTime, onSeek, speakers, onRenameSpeakers, savingSpeakers, refineButton } = props;
  const [fullViewOpen, setFullViewOpen] = useState(false);
  const menu = useMenuButton();
  const [speakerEditorOpen, setSpeakerEditorOpen] = useState(false);
  const entries = useMemo(() => mergeSpeakerTurns(segments), [segments]);
  const preview = useMemo(() => transcriptPreview(entries), [entries]);
  const copyText = () => transcriptCopyText(segments, hideSpeaker);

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
  const copy = <CopyButton title="Copy transcript" text={copyText} />;
  const more = onRenameSpeakers && !hideSpeaker && (
    <div className="relative">
      <button type="button" title="More" aria-label="More" {...menu.buttonProps} className="rounded-lg p-1.5 hover:bg-app-hover">
        <MoreVertical size={16} className="text-app-text-secondary" aria-hidden="true" />
      </button>
      {menu.open && (
        <div {...menu.menuProps} aria-label="More" className="absolute right-0 z-10 mt-1 w-44 rounded-xl border border-app-border bg-white py-1 shadow-lg">
          <button
            type="button"
            {...menu.itemProps(() => setSpeakerEditorOpen(true))}
            className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm text-app-text hover:bg-app-hover"
          >
            <Edit3 size={14} aria-hidden="true" />
            Edit Speakers
          </button>
        </div>
      )}
    </div>
  );
  return (
    <CardShell
      icon={<FileText size={18} />}
      title={title}
      actions={
        <>
          {hasSegments && copy}
          {more}
        </>
      }
    >
      {hasSegments ? (
        <PreviewBox text={preview} linkLabel="View Full Transcript " onOpen={() => setFullViewOpen(true)} />
      ) : (
        <EmptyState text="No transcript generated for this recording" />
      )}
      {refineButton && (
        <button
          type="button"
          disabled={refineButton.isRefining}
          onClick={refineButton.onPress}
          className="mt-3 flex w-full items-center justify-center gap-2 rounded-xl border border-app-primary px-4 py-2 text-sm font-semibold text-app-primary hover:bg-app-hover disabled:opacity-60"
        >
          {refineButton.isRefining ? <Spinner size={15} /> : <Edit3 size={15} aria-hidden="true" />}
          {refineButton.label}
        </button>
      )}
      {fullViewOpen && hasSegments && (
        <FullView id="transcript-full-view" title={title} onClose={() => setFullViewOpen(false)} actions={copy}>
          <TranscriptRows entries={entries} position={position} hideSpeaker={hideSpeaker} formatTime={formatTime} onSeek={onSeek} />
        </FullView>
      )}
      {speakerEditorOpen && onRenameSpeakers && (
        <SpeakerEditor speakers={speakers} saving={savingSpeakers} onCancel={() => setSpeakerEditorOpen(false)} onSave={(mapping) => void saveSpeakers(mapping)} />
      )}
    </CardShell>
  );
});
