import { useQuery } from '@tanstack/react-query';
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { CheckSquare, Download, FileText, MessageCircle, MessageSquare, Users, X } from 'react-feather';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { save } from '../../../../shared/native/dialog';
import { AskAssistantPanel } from '../../../ai/assistant/components/AskAssistantPanel';
import { normalizeTranscript } from '../../records/records';
import { ModalSheet } from '../../../../shared/kit/ModalSheet';
import { SpeakerEditor } from '../../actions/components/SpeakerEditor';
import {
  NO_STORED_TRANSCRIPT_TEXT,
  regenerateAndStore,
  regenerationFailureText,
  storeSpeakerNames,
  type RegenerationKind,
} from '../../actions/utils/contentUpdates';
import type { QuickViewSection } from '../../records/locations';
import { recordingQueryOptions } from '../../recordings/api/fetchRecording';
import { loadRecordingContent, recordingContentKey, recordingFolderOwner, reloadRecording } from '../../recordings/content/recordingContent';
import { writeFileAtomically } from '../../../saving/storage/localRecordingStorage';
import { savedFileStem } from '../../../saving/storage/savedFiles';
import { formatSegmentTime, speakersOf, transcriptFileText } from '../utils/transcriptText';
import { RoundIconButton } from '../../../../shared/kit/RoundIconButton';
import { WindowedRows } from '../../cards/WindowedRows';
import { MiniMarkdown } from '../../cards/MiniMarkdown';

export const QUICK_VIEW_TABS: readonly { id: QuickViewSection; label: string; icon: ReactNode }[] = [
  { id: 'summary', label: 'Summary', icon: <FileText size={14} aria-hidden="true" /> },
  { id: 'actions', label: 'Action Items', icon: <CheckSquare size={14} aria-hidden="true" /> },
  { id: 'speakers', label: 'Speakers', icon: <Users size={14} aria-hidden="true" /> },
  { id: 'transcript', label: 'Transcript', icon: <MessageSquare size={14} aria-hidden="true" /> },
  { id: 'ask-tavik', label: 'Ask Tavik', icon: <MessageCircle size={14} aria-hidden="true" /> },
];


export interface RecordingQuickViewProps {
  recordingId: string;
  initialSection: QuickViewSection;
  onClose: () => void;
  onOpenFull: () => void;
}

const BOX = 'rounded-xl border border-app-border bg-white p-4 text-sm text-app-text';
const SMALL_BUTTON =
  'rounded-lg border border-app-border px-3 py-1 text-xs font-semibold text-app-text hover:bg-app-hover disabled:opacity-50';

function Muted({ children }: { children: ReactNode }) {
  return <p className="text-app-text-muted">{children}</p>;
}

/** One section of a recording over the history list, with the small actions that change it. */
export function RecordingQuickView({ recordingId, initialSection, onClose, onOpenFull }: RecordingQuickViewProps) {
  const [tab, setTab] = useState<QuickViewSection>(initialSection);
  const [regenerating, setRegenerating] = useState<RegenerationKind | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [editingSpeakers, setEditingSpeakers] = useState(false);
  const [savingSpeakers, setSavingSpeakers] = useState(false);

  const record = useQuery(recordingQueryOptions(recordingId)).data;
  // Read where the recording lives: a local take from its own transcript file. No audio here,
  // so under a key of its own below the content's: the details screen must not take this copy
  // for one whose audio is missing, and a reload of the content still reaches it.
  const content = useQuery({
    queryKey: [...recordingContentKey(record ?? { id: recordingId }), 'transcript-only'],
    queryFn: () => loadRecordingContent(record!, recordingFolderOwner(record!), { readAudio: null }),
    retry: false,
    enabled: record !== undefined,
  }).data;

  const transcript = content?.transcript_data;
  const segments = useMemo(() => normalizeTranscript(transcript?.segments), [transcript]);
  const summary = typeof transcript?.summary === 'string' ? transcript.summary : null;
  const actionItems = Array.isArray(transcript?.action_items)
    ? transcript.action_items.filter((item: unknown): item is string => typeof item === 'string')
    : [];
  const speakers = useMemo(() => speakersOf(segments), [segments]);

  const regenerate = async (kind: RegenerationKind) => {
    if (segments.length === 0) return setMessage('There is no transcript to work from.');
    if (!record?.transcript_location) return setMessage(NO_STORED_TRANSCRIPT_TEXT);
    setRegenerating(kind);
    setMessage(null);
    try {
      const language = typeof record.language === 'string' ? record.language : undefined;
      await regenerateAndStore(record, recordingFolderOwner(record), kind, segments, language);
      await reloadRecording(recordingId);
    } catch (error) {
      setMessage(errorText(error, regenerationFailureText(kind)));
    } finally {
      setRegenerating(null);
    }
  };

  const renameSpeakers = async (mapping: Record<string, string>) => {
    // Nothing stored to change, or no name changed: nothing is sent.
    if (!record?.transcript_location || Object.keys(mapping).length === 0) return setEditingSpeakers(false);
    setSavingSpeakers(true);
    try {
      await storeSpeakerNames(record, recordingFolderOwner(record), mapping);
      setEditingSpeakers(false);
      await reloadRecording(recordingId);
    } catch (error) {
      setMessage(errorText(error, 'Could not rename speakers.'));
    } finally {
      setSavingSpeakers(false);
    }
  };

  const downloadTranscript = async () => {
    if (segments.length === 0) {
      setMessage('There is no transcript to download.');
      return;
    }
    try {
      const text = transcriptFileText(record, segments);
      const path = await save({
        defaultPath: `Transcript_${savedFileStem(record?.file_name)}.txt`,
        filters: [{ name: 'Text', extensions: ['txt'] }],
      });
      if (!path) return;
      await writeFileAtomically(path, new TextEncoder().encode(text));
    } catch (error) {
      setMessage(errorText(error, 'Failed to download transcript.'));
    }
  };

  const tabButtons = useRef<Partial<Record<QuickViewSection, HTMLButtonElement | null>>>({});
  const onTabKey = (event: KeyboardEvent) => {
    const at = QUICK_VIEW_TABS.findIndex((entry) => entry.id === tab);
    const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: QUICK_VIEW_TABS.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const next = QUICK_VIEW_TABS[(to + QUICK_VIEW_TABS.length) % QUICK_VIEW_TABS.length].id;
    setTab(next);
    tabButtons.current[next]?.focus();
  };

  const estimateSegmentRow = (index: number) => Math.ceil(Math.max(segments[index].text.length, 1) / 60) * 20 + (segments[index].speaker ? 24 : 8);
  const transcriptRow = (index: number) => {
    const segment = segments[index];
    const time = formatSegmentTime(segment.start);
    return (
      <div role="listitem" className="mb-2 flex gap-3">
        {time !== undefined && <span className="w-12 shrink-0 text-xs text-app-text-secondary tabular-nums">{time}</span>}
        <div className="min-w-0">
          {typeof segment.speaker === 'string' && segment.speaker !== '' && (
            <p className="text-xs font-medium text-app-text-secondary">{segment.speaker}</p>
          )}
          <p>{segment.text}</p>
        </div>
      </div>
    );
  };

  const regenerateButton = (kind: RegenerationKind) => (
    <button
      type="button"
      disabled={regenerating !== null || segments.length === 0}
      onClick={() => void regenerate(kind)}
      className={SMALL_BUTTON}
    >
      {regenerating === kind ? 'Regenerating…' : 'Regenerate'}
    </button>
  );

  let panel: ReactNode;
  switch (tab) {
    case 'summary':
      panel = (
        <>
          <div className="flex justify-end">{regenerateButton('summary')}</div>
          <div className={BOX}>{summary ? <MiniMarkdown text={summary} /> : <Muted>No summary yet.</Muted>}</div>
        </>
      );
      break;
    case 'actions':
      panel = (
        <>
          <div className="flex justify-end">{regenerateButton('action-items')}</div>
          <div className={BOX}>
            {actionItems.length > 0 ? (
              <ul className="list-disc space-y-1 pl-5">
                {actionItems.map((item, index) => (
                  <li key={index}>{item}</li>
                ))}
              </ul>
            ) : (
              <Muted>No action items for this recording.</Muted>
            )}
          </div>
        </>
      );
      break;
    case 'speakers':
      panel = (
        <>
          <div className="flex justify-end">
            <button type="button" disabled={speakers.length === 0} onClick={() => setEditingSpeakers(true)} className={SMALL_BUTTON}>
              Rename
            </button>
          </div>
          <div className={BOX}>
            {speakers.length > 0 ? (
              <ul className="space-y-2">
                {speakers.map((speaker) => (
                  <li key={speaker} className="flex items-center gap-2">
                    <Users size={14} className="text-app-text-secondary" aria-hidden="true" />
                    {speaker}
                  </li>
                ))}
              </ul>
            ) : (
              <Muted>This transcript has no speaker labels.</Muted>
            )}
          </div>
        </>
      );
      break;
    case 'transcript':
      panel = (
        <div className={BOX}>
          {segments.length === 0 ? (
            <Muted>No transcript available.</Muted>
          ) : (
            <div role="list">
              <WindowedRows count={segments.length} estimate={estimateSegmentRow} renderRow={transcriptRow} />
            </div>
          )}
        </div>
      );
      break;
    case 'ask-tavik':
      panel = record ? <AskAssistantPanel recordingTitle={record.file_name ?? ''} segments={segments} defaultOpen /> : null;
      break;
  }

  return (
    <>
      <ModalSheet labelledBy="quick-view-title" onClose={onClose} closeOnBackdrop className="overflow-hidden">
        <div className="flex items-center gap-2 border-b border-app-border px-5 py-4">
          <h2 id="quick-view-title" className="min-w-0 flex-1">
            <button
              type="button"
              title="Open full recording"
              onClick={() => {
                onClose();
                onOpenFull();
              }}
              className="block max-w-full truncate text-left text-lg font-bold text-app-text hover:underline"
            >
              {record?.file_name ?? 'Recording'}
            </button>
          </h2>
          {tab === 'transcript' && segments.length > 0 && (
            <RoundIconButton label="Download transcript" onClick={() => void downloadTranscript()}>
              <Download size={16} aria-hidden="true" />
            </RoundIconButton>
          )}
          <RoundIconButton label="Close" onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </RoundIconButton>
        </div>
        {/* Every tab in view: the row wraps rather than scrolls where the sheet is narrow. The
            row is one Tab stop; the arrows, Home and End choose among the tabs. */}
        <div role="tablist" aria-label="Sections" onKeyDown={onTabKey} className="flex shrink-0 flex-wrap gap-1 px-5 py-3">
          {QUICK_VIEW_TABS.map((entry) => (
            <button
              key={entry.id}
              ref={(element) => {
                tabButtons.current[entry.id] = element;
              }}
              type="button"
              role="tab"
              id={`quick-view-tab-${entry.id}`}
              aria-selected={tab === entry.id}
              aria-controls="quick-view-panel"
              tabIndex={tab === entry.id ? 0 : -1}
              onClick={() => setTab(entry.id)}
              className={`flex shrink-0 items-center gap-0.5 rounded-full px-1.5 py-1.5 text-xs font-semibold ${
                tab === entry.id ? 'bg-app-primary text-white' : 'bg-app-bg text-app-text-secondary hover:bg-app-hover'
              }`}
            >
              {entry.icon}
              {entry.label}
            </button>
          ))}
        </div>
        <div
          role="tabpanel"
          id="quick-view-panel"
          aria-labelledby={`quick-view-tab-${tab}`}
          // A Tab stop itself, so that a section without controls still scrolls by keyboard.
          tabIndex={0}
          data-scroller
          className="flex flex-1 flex-col gap-3 overflow-y-auto px-5 pb-5 focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-app-primary-dark"
        >
          {message && (
            <p role="alert" className="text-sm text-app-primary-dark">
              {message}
            </p>
          )}
          {panel}
        </div>
      </ModalSheet>
      {editingSpeakers && (
        <SpeakerEditor speakers={speakers} saving={savingSpeakers} onCancel={() => setEditingSpeakers(false)} onSave={(mapping) => void renameSpeakers(mapping)} />
      )}
    </>
  );
}
