import { useInfiniteQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Loader, Mic, Search, X } from 'react-feather';
import { useNavigate } from 'react-router';
import { ScreenHeader } from '../../../../shared/kit/ScreenHeader';
import { useNextPage } from '../../../../shared/kit/useNextPage';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import type { RecordingRecord } from '../../records/records';
import { ConfirmDialog } from '../../actions/components/ConfirmDialog';
import type { QuickViewSection } from '../../records/locations';
import { startRecordingFlow } from '../../../take/recording/recordingController';
import { deleteRecording } from '../../recordings/api/deleteRecording';
import { recordingPagesQueryOptions } from '../../recordings/api/fetchRecordings';
import { deletePendingRecording } from '../../../saving/parked/deleteParked';
import { usePendingSyncStore } from '../../../saving/parked/stores/usePendingSyncStore';
import { invalidateRecordingQueries } from '../../../saving/parked/utils/invalidateRecordingQueries';
import { useHiddenLocalRecordings } from '../hooks/useHiddenLocalRecordings';
import { countLine, HISTORY_PAGE_SIZE, matchesSearch, mergeWithParked, recordingCount, searchKey } from '../utils/historyList';
import { RecordingQuickView } from '../../quick-view/components/RecordingQuickView';
import { ShareDialog } from '../../../sharing/sharing/components/ShareDialog';
import { RecordingCard } from './RecordingCard';

const NO_RECORDS: RecordingRecord[] = [];

function deleteMessage(record: RecordingRecord): string {
  return `Are you sure you want to delete "${record.file_name ?? ''}"? This action cannot be undone.`;
}

export function HistoryScreen() {
  const navigate = useNavigate();
  const userId = useAuthStore((state) => state.user?.id);
  const parked = usePendingSyncStore((state) => state.entries);
  const list = useInfiniteQuery(recordingPagesQueryOptions(HISTORY_PAGE_SIZE));

  const [search, setSearch] = useState('');
  const [quickView, setQuickView] = useState<{ id: string; section: QuickViewSection } | null>(null);
  const [shareTarget, setShareTarget] = useState<RecordingRecord | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<RecordingRecord | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const deleting = useRef(false);
  const [deletingNow, setDeletingNow] = useState(false);

  useEffect(() => {
    void useAuthStore.getState().refreshUser();
  }, []);

  const loaded = useMemo(() => list.data?.pages.flatMap((page) => page.items ?? []) ?? NO_RECORDS, [list.data]);
  const hidden = useHiddenLocalRecordings(loaded, userId);
  const displayed = useMemo(() => mergeWithParked(loaded, hidden, parked), [loaded, hidden, parked]);
  const key = searchKey(search);
  const shown = useMemo(() => displayed.filter((record) => matchesSearch(record, key)), [displayed, key]);
  const count = recordingCount({ key, totalItems: list.data?.pages.at(-1)?.pagination?.total_items, loaded, hidden, shown, displayed });

  // The next page comes when the marker after the list nears the view; never during a search.
  const scroller = useRef<HTMLDivElement>(null);
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = list;
  const marker = useNextPage({
    root: scroller,
    hasNextPage: hasNextPage && key === '',
    waiting: isFetchingNextPage,
    pagesLoaded: list.data?.pages.length ?? 0,
    fetchNextPage,
  });

  const openSection = (record: RecordingRecord, section: QuickViewSection) => {
    // A parked recording is not on the service yet: its details read it from its local files.
    if (record.pending_sync) void navigate(`/recordings/${encodeURIComponent(String(record.id))}?section=${section}`);
    else setQuickView({ id: String(record.id), section });
  };

  const confirmDelete = async () => {
    const record = deleteTarget;
    // A second press while the first delete runs would only meet the service's 404.
    if (!record || deleting.current) return;
    deleting.current = true;
    setDeletingNow(true);
    try {
      if (record.pending_sync) {
        await deletePendingRecording(String(record.id));
        setDeleteTarget(null);
      } else {
        await deleteRecording(String(record.id));
        setDeleteTarget(null);
        invalidateRecordingQueries();
      }
    } catch (error) {
      setDeleteTarget(null);
      setDeleteError(errorText(error, 'Could not delete the recording.'));
    } finally {
      deleting.current = false;
      setDeletingNow(false);
    }
  };

  const failed = list.isError;
  const firstPageLoading = list.isPending;

  let body;
  // Recordings on this computer show at once; only an empty list waits for the service.
  if (firstPageLoading && shown.length === 0) {
    body = (
      <div className="flex justify-center py-10" role="status" aria-label="Loading recordings">
        <Loader className="animate-spin text-app-primary" size={28} aria-hidden="true" />
      </div>
    );
  } else if (failed && shown.length === 0) {
    body = <p className="py-10 text-center text-app-text-secondary">Could not load recordings.</p>;
  } else if (shown.length === 0 && key !== '') {
    body = (
      <div className="flex flex-col items-center py-10 text-center">
        <Search size={56} color="#CCCCCC" aria-hidden="true" />
        <p className="mt-4 font-semibold text-app-text">No results found</p>
        <p className="text-sm text-app-text-secondary">Try adjusting your search</p>
      </div>
    );
  } else if (shown.length === 0) {
    body = (
      <div className="flex flex-col items-center py-10 text-center">
        <Mic size={56} color="#CCCCCC" aria-hidden="true" />
        <p className="mt-4 font-semibold text-app-text">No recordings yet</p>
        <p className="text-sm text-app-text-secondary">Start recording your first meeting</p>
        <button
          type="button"
          onClick={() => void startRecordingFlow(navigate)}
          className="mt-4 flex items-center gap-2 rounded-xl bg-app-primary px-5 py-2.5 font-semibold text-white hover:bg-app-primary-dark"
        >
          <Mic size={16} aria-hidden="true" />
          Start Recording
        </button>
      </div>
    );
  } else {
    body = (
      <>
        {failed && (
          <p className="mb-3 rounded-xl border border-app-border bg-app-card px-4 py-2 text-sm text-app-text-secondary">
            Couldn't reach your account — showing recordings saved on this device.
          </p>
        )}
        {firstPageLoading && (
          <p role="status" className="mb-3 flex items-center gap-2 text-sm text-app-text-secondary">
            <Loader className="animate-spin" size={14} aria-hidden="true" />
            Loading your account&apos;s recordings…
          </p>
        )}
        <ul className="flex flex-col gap-3" aria-label="Recordings">
          {shown.map((record) => (
            <RecordingCard
              key={`${record.pending_sync ? 'parked' : 'service'}:${String(record.id)}`}
              record={record}
              onOpen={() => void navigate(`/recordings/${encodeURIComponent(String(record.id))}`)}
              onShare={() => setShareTarget(record)}
              onOpenSection={(section) => openSection(record, section)}
              onDelete={() => setDeleteTarget(record)}
            />
          ))}
        </ul>
      </>
    );
  }

  return (
    // The header, the search field and the count stay while the list scrolls beneath them.
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader title="My Recordings" size={28} onBack={() => void navigate('/')} />
      <div className="mx-auto flex w-full max-w-[720px] flex-col gap-3 pt-4 pb-3">
        <div className="relative">
          <Search size={16} className="absolute top-1/2 left-3 -translate-y-1/2 text-app-text-muted" aria-hidden="true" />
          <input
            type="search"
            aria-label="Search recordings or tags"
            placeholder="Search recordings or tags"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            className="w-full rounded-xl border border-app-border bg-app-card py-2.5 pr-10 pl-9 text-sm text-app-text [&::-webkit-search-cancel-button]:hidden"
          />
          {search !== '' && (
            <button
              type="button"
              aria-label="Clear search"
              onClick={() => setSearch('')}
              className="absolute top-1/2 right-2 flex h-7 w-7 -translate-y-1/2 items-center justify-center rounded-full text-app-text-secondary hover:bg-app-hover"
            >
              <X size={14} aria-hidden="true" />
            </button>
          )}
        </div>
        {/* Read out as it changes, so a search says how many it found. */}
        <p role="status" className="text-sm text-app-text-secondary">
          {firstPageLoading ? '' : countLine(count)}
        </p>
      </div>
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-[720px] pb-4">
          {deleteError && <p className="mb-3 text-sm text-app-primary-dark" role="alert">{deleteError}</p>}
          {body}
          <div ref={marker} aria-hidden="true" />
          {isFetchingNextPage && <p className="py-4 text-center text-sm text-app-text-secondary">Loading more…</p>}
        </div>
      </div>
      {quickView && (
        <RecordingQuickView
          recordingId={quickView.id}
          initialSection={quickView.section}
          onClose={() => setQuickView(null)}
          onOpenFull={() => void navigate(`/recordings/${encodeURIComponent(quickView.id)}`)}
        />
      )}
      {shareTarget && (
        <ShareDialog recording={shareTarget} audioDeleted={shareTarget.is_audio_file_deleted === true} onClose={() => setShareTarget(null)} />
      )}
      {deleteTarget && (
        <ConfirmDialog
          title="Delete Recording"
          message={deleteMessage(deleteTarget)}
          confirmLabel="Delete"
          busy={deletingNow}
          onCancel={() => setDeleteTarget(null)}
          onConfirm={() => void confirmDelete()}
        />
      )}
    </div>
  );
}
