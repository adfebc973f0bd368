import { useEffect, useState } from 'react';
import { Calendar, CheckSquare, ChevronDown, ChevronRight, Clock, Info, Mic, Upload } from 'react-feather';
import { useNavigate } from 'react-router';
import { countActionItems } from '../../action-items/api/countActionItems';
import { startRecordingFlow } from '../../take/recording/startRecordingFlowLazily';
import { useRecordingStore } from '../../take/recording/stores/useRecordingStore';
import { useStats } from '../../library/recordings/api/fetchStats';
import { UploadRecordingTrigger } from '../../upload/components/UploadRecordingTrigger';
import { acceptTerms } from '../../auth/api/acceptTerms';
import { TermsAcceptanceModal } from '../../auth/components/TermsAcceptanceModal';
import { AlertDialog } from '../../../shared/kit/AlertDialog';
import { LogOutConfirmDialog } from '../../../shared/session/components/LogOutConfirmDialog';
import { languageDisplayName } from '../../../shared/languages/languageList';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { useLanguageStore } from '../../../shared/session/stores/useLanguageStore';
import { HomeHeader } from './HomeHeader';
import { LanguagePicker } from './LanguagePicker';
import { StorageCard } from './StorageCard';
import { loggableError } from '../../../shared/kit/loggableError';

function actionItemsSubtitle(count: number | null): string {
  if (count === null) return 'Track what came out of your meetings';
  if (count === 0) return 'Nothing pending right now';
  return `${count} pending`;
}

export function HomeScreen() {
  const navigate = useNavigate();
  const tandc = useAuthStore((state) => state.user?.tandc);
  const language = useLanguageStore((state) => state.language);
  const saveFailure = useRecordingStore((state) => state.saveFailure);
  const stats = useStats();

  const [logoutOpen, setLogoutOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [noteOpen, setNoteOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [offline, setOffline] = useState(() => !navigator.onLine);
  const [termsVisible, setTermsVisible] = useState(tandc === false);
  const [seenTandc, setSeenTandc] = useState(tandc);
  const [pendingActionItems, setPendingActionItems] = useState<number | null>(null);

  useEffect(() => {
    const online = () => setOffline(false);
    const offlineNow = () => setOffline(true);
    window.addEventListener('online', online);
    window.addEventListener('offline', offlineNow);
    return () => {
      window.removeEventListener('online', online);
      window.removeEventListener('offline', offlineNow);
    };
  }, []);

  useEffect(() => {
    void useAuthStore.getState().refreshUser();
    let live = true;
    countActionItems('pending')
      .then((count) => {
        if (live) setPendingActionItems(count);
      })
      .catch((error: unknown) => console.warn('[home] failed to load pending action items:', loggableError(error)));
    return () => {
      live = false;
    };
  }, []);

  // Each change of the user's terms flag may show the modal; only a successful acceptance hides it.
  if (tandc !== seenTandc) {
    setSeenTandc(tandc);
    if (tandc === false) setTermsVisible(true);
  }

  const onAcceptTerms = async () => {
    try {
      const result = await acceptTerms();
      await useAuthStore.getState().updateUser({ tandc: result.tandc, tandc_ts: result.tandc_ts });
      setTermsVisible(false);
    } catch (error) {
      console.error('[home] Failed to accept Terms and Conditions:', loggableError(error));
    }
  };

  const closePicker = () => {
    setPickerOpen(false);
    setSearch('');
  };

  const data = stats.data;
  // Empty while the first answer is awaited; 0 once every try has failed.
  const meetings = data ? String(data.monthly_recordings_count ?? 0) : stats.isError ? '0' : '';
  const minutes = data ? String(Math.round(data.recording_time ?? 0)) : '0';

  // The bottom padding (with the layout's own) keeps the last card clear of the record button
  // that rises 40 px out of the bottom bar.
  return (
    <div className="flex min-h-full flex-col pb-6">
      <h1 className="sr-only">Home</h1>
      <HomeHeader
        offline={offline}
        onOpenLanguage={() => setPickerOpen(true)}
        onAskLogout={() => setLogoutOpen(true)}
      />

      <div className="flex flex-1 flex-col justify-center py-2">
        <div className="mx-auto flex w-full max-w-[672px] flex-col gap-3">
          <section className="flex flex-col items-center rounded-2xl border border-[#FFC7C7] bg-app-card px-6 py-5 text-center">
            <span className="mb-2 flex h-14 w-14 items-center justify-center rounded-full bg-[#FFF1F1]">
              <Mic size={28} className="text-app-primary" aria-hidden="true" />
            </span>
            <h2 className="text-xl font-bold">Ready to Record?</h2>
            <p className="mb-3 text-sm text-app-text-secondary">Start capturing your meeting with one tap.</p>

            {!offline && (
              <div className="relative mb-3 flex w-full max-w-[420px] items-center gap-2">
                <button
                  type="button"
                  aria-label={`Language: ${languageDisplayName(language)}`}
                  onClick={() => setPickerOpen(true)}
                  className="flex min-w-0 flex-1 items-center justify-between gap-2 rounded-xl border border-[#3064c5] bg-white px-4 py-2 text-sm"
                >
                  <span className="truncate">{languageDisplayName(language)}</span>
                  <ChevronDown size={16} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  aria-label="Language support"
                  aria-expanded={noteOpen}
                  onClick={() => setNoteOpen((open) => !open)}
                  className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-app-text-secondary hover:bg-app-hover"
                >
                  <Info size={16} />
                </button>
                {noteOpen && (
                  <p className="absolute top-full right-0 left-0 z-10 mt-1 rounded-lg bg-app-bg p-2 text-left text-[11px] text-app-text-secondary shadow-md">
                    Supports English + selected language only. Multi-language conversations with more than two languages are not
                    currently supported.
                  </p>
                )}
              </div>
            )}

            <div className="flex items-center gap-3">
              <button
                type="button"
                onClick={() => void startRecordingFlow(navigate)}
                className="flex items-center gap-2 rounded-full bg-app-primary px-6 py-3 font-semibold text-white hover:bg-app-primary-dark"
              >
                <Mic size={18} aria-hidden="true" />
                Start Recording
              </button>
              <UploadRecordingTrigger
                renderTrigger={({ onClick, busy }) => (
                  <button
                    type="button"
                    onClick={onClick}
                    disabled={busy}
                    aria-label="Upload a recording"
                    title="Upload a recording"
                    className="flex h-[46px] w-[46px] items-center justify-center rounded-full border-[1.5px] border-app-primary bg-white text-app-primary hover:bg-app-hover disabled:opacity-50"
                  >
                    <Upload size={20} aria-hidden="true" />
                  </button>
                )}
              />
            </div>
          </section>

          <div className="grid grid-cols-2 gap-3">
            <button
              type="button"
              onClick={() => void navigate('/history')}
              className="flex flex-col rounded-2xl border border-app-border bg-app-card px-4 py-3 text-left hover:bg-app-hover"
            >
              <span className="flex items-center gap-2 text-sm font-semibold">
                <Calendar size={16} color="#3064C5" aria-hidden="true" />
                <span className="flex-1">This Month</span>
                <ChevronRight size={16} className="text-app-text-muted" aria-hidden="true" />
              </span>
              <span data-testid="meetings-figure" className="mt-1 min-h-8 text-2xl font-bold text-[#0A0A0A]">
                {meetings}
              </span>
              <span className="text-xs text-[#6A7282]">meetings recorded this month</span>
            </button>
            <div className="flex flex-col rounded-2xl border border-app-border bg-app-card px-4 py-3">
              <span className="flex items-center gap-2 text-sm font-semibold">
                <Clock size={16} color="#3064C5" aria-hidden="true" />
                Total Time this month
              </span>
              <span data-testid="minutes-figure" className="mt-1 min-h-8 text-2xl font-bold text-[#0A0A0A]">
                {minutes}
              </span>
              <span className="text-xs text-[#6A7282]">minutes used this month</span>
            </div>
          </div>

          <button
            type="button"
            onClick={() => void navigate('/action-items')}
            className="flex w-full items-center gap-3 rounded-2xl border border-app-border bg-app-card px-4 py-3 text-left hover:bg-app-hover"
          >
            <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-[#DEE7F7]">
              <CheckSquare size={20} color="#3064C5" aria-hidden="true" />
            </span>
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="flex items-center gap-2 font-bold">
                View Action Items
                <span className="rounded bg-[#FF6B6B] px-1.5 py-px text-[9px] font-bold text-white">NEW</span>
              </span>
              <span className="truncate text-xs text-app-text-secondary">{actionItemsSubtitle(pendingActionItems)}</span>
            </span>
            <ChevronRight size={20} className="text-app-text-muted" aria-hidden="true" />
          </button>

          <StorageCard />
        </div>
      </div>

      {pickerOpen && (
        <LanguagePicker
          current={language}
          search={search}
          onSearch={setSearch}
          onChoose={(name) => {
            void useLanguageStore.getState().setLanguage(name);
            closePicker();
          }}
          onDismiss={closePicker}
        />
      )}

      {saveFailure && (
        <AlertDialog
          type="error"
          title="Couldn't Save Recording"
          message={`"${saveFailure.recordingName}" could not be saved. ${saveFailure.message}`}
          buttons={
            saveFailure.retry
              ? [
                  { label: 'Save Again', style: 'primary', onClick: saveFailure.retry },
                  { label: 'OK', style: 'secondary', onClick: () => useRecordingStore.getState().setSaveFailure(null) },
                ]
              : [{ label: 'OK', style: 'primary', onClick: () => useRecordingStore.getState().setSaveFailure(null) }]
          }
          onClose={() => useRecordingStore.getState().setSaveFailure(null)}
        />
      )}

      {logoutOpen && <LogOutConfirmDialog area="home" onClose={() => setLogoutOpen(false)} />}

      <TermsAcceptanceModal visible={termsVisible} onAccept={() => void onAcceptTerms()} />
    </div>
  );
}
