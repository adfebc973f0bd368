import { create } from 'zustand';

/** How long a notice stays in the window. */
export const WINDOW_NOTICE_MS = 5_000;

interface WindowNotice {
  id: number;
  title: string;
  body: string;
  /** What the notice is about (a take, its save): a newer notice about it takes its place. */
  topic?: string;
}

interface WindowNoticeState {
  notices: WindowNotice[];
  noticeShown: (notice: WindowNotice) => void;
  noticeExpired: (id: number) => void;
  topicPassed: (topic: string) => void;
}

export const useWindowNoticeStore = create<WindowNoticeState>()((set) => ({
  notices: [],
  noticeShown: (notice) =>
    set((state) => ({
      notices: [...state.notices.filter((shown) => notice.topic === undefined || shown.topic !== notice.topic), notice],
    })),
  noticeExpired: (id) => set((state) => ({ notices: state.notices.filter((notice) => notice.id !== id) })),
  topicPassed: (topic) => set((state) => ({ notices: state.notices.filter((notice) => notice.topic !== topic) })),
}));

let nextId = 1;

/**
 * Shows a desktop notification's words in the window for a few seconds, where the desktop could
 * not show them. A notice with a `topic` replaces the one shown about the same topic.
 */
export function showWindowNotice(title: string, body: string, topic?: string): void {
  const id = nextId++;
  useWindowNoticeStore.getState().noticeShown({ id, title, body, ...(topic !== undefined ? { topic } : {}) });
  setTimeout(() => useWindowNoticeStore.getState().noticeExpired(id), WINDOW_NOTICE_MS);
}

/** The moment of what was said about `topic` has passed (the take ended): its notice goes. */
export function windowNoticeTopicPassed(topic: string): void {
  useWindowNoticeStore.getState().topicPassed(topic);
}

/** The notices of this window, in its top right corner over every screen; they take no clicks. */
export function WindowNotices() {
  const notices = useWindowNoticeStore((state) => state.notices);
  return (
    <div aria-live="polite" className="pointer-events-none fixed top-3 right-3 z-[60] flex w-80 max-w-[calc(100vw-24px)] flex-col gap-2">
      {notices.map((notice) => (
        <div key={notice.id} role="status" className="w-full rounded-2xl border border-app-border bg-app-card px-4 py-3 shadow-lg">
          <p className="text-sm font-semibold text-app-text">{notice.title}</p>
          {notice.body && <p className="mt-0.5 text-xs text-app-text-secondary">{notice.body}</p>}
        </div>
      ))}
    </div>
  );
}
