import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronRight, X } from 'react-feather';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { chatAboutTranscript, type ChatMessage } from '../../api/chatAboutTranscript';
import type { TranscriptEntry } from '../../../library/records/records';
import { CopyButton } from '../../../../shared/kit/contentCardParts';
import { useTranscriptIndex } from '../hooks/useTranscriptIndex';
import { MarkdownView } from './MarkdownView';
import { MascotAvatar } from './MascotAvatar';

export interface AskAssistantPanelProps {
  /** The recording's `file_name`; names the index. */
  recordingTitle: string;
  /** The transcript, already normalised. */
  segments: readonly TranscriptEntry[];
  defaultOpen?: boolean;
}

function UserAvatar() {
  const user = useAuthStore((state) => state.user);
  const picture = typeof user?.profile_pic_url === 'string' && user.profile_pic_url !== '' ? user.profile_pic_url : null;
  if (picture) return <img src={picture} alt="" className="h-[30px] w-[30px] shrink-0 rounded-full object-cover" />;
  const name = typeof user?.name === 'string' ? user.name.trim() : '';
  return (
    <span
      aria-hidden="true"
      className="flex h-[30px] w-[30px] shrink-0 items-center justify-center rounded-full bg-app-primary text-[13px] font-bold text-white"
    >
      {name ? name[0].toUpperCase() : 'U'}
    </span>
  );
}

function AssistantFace() {
  return (
    <span className="flex h-[30px] w-[30px] shrink-0 items-center justify-center overflow-hidden rounded-full border border-app-border bg-white">
      <MascotAvatar size={28} />
    </span>
  );
}

function AssistantBubble({ text }: { text: string }) {
  return (
    <div className="flex items-start gap-2">
      <AssistantFace />
      <div className="min-w-0 max-w-[85%]">
        <div className="rounded-2xl border border-app-border bg-white px-3 py-2">
          <MarkdownView text={text} />
        </div>
        <div className="mt-1">
          <CopyButton title="Copy" text={() => text} />
        </div>
      </div>
    </div>
  );
}

function MascotFrame() {
  return (
    <span className="flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-full">
      <MascotAvatar size={40} />
    </span>
  );
}

/** "Ask Tavik": a chat about one recording, over an index of its transcript when one could be made. */
export function AskAssistantPanel({ recordingTitle, segments, defaultOpen = false }: AskAssistantPanelProps) {
  const [open, setOpen] = useState(defaultOpen);
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [input, setInput] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Each opening is one more chance to index after an attempt ran out.
  const [openings, setOpenings] = useState(0);
  const { indexName, indexing, failure: indexFailure, questionAsked } = useTranscriptIndex(open, openings, recordingTitle, segments);
  const listRef = useRef<HTMLDivElement>(null);
  const questionField = useRef<HTMLTextAreaElement>(null);
  const opener = useRef<HTMLButtonElement>(null);
  // Where the keyboard goes once the panel has opened or closed by the user's hand; an opening
  // with the screen takes nothing from where the user is.
  const focusAfterToggle = useRef<'question' | 'opener' | null>(null);

  useEffect(() => {
    const target = focusAfterToggle.current === 'question' ? questionField.current : focusAfterToggle.current === 'opener' ? opener.current : null;
    focusAfterToggle.current = null;
    target?.focus();
  }, [open]);

  useEffect(() => {
    const list = listRef.current;
    if (list && typeof list.scrollTo === 'function') list.scrollTo({ top: list.scrollHeight, behavior: 'smooth' });
  }, [messages, sending, open]);

  const question = input.trim();
  const canSend = question !== '' && !sending;

  const send = async () => {
    if (!canSend) return;
    const history = messages;
    setMessages([...history, { role: 'user', content: question }]);
    setInput('');
    setSending(true);
    setError(null);
    questionAsked();
    try {
      const answer = await chatAboutTranscript({ query: question, collectionName: indexName ?? undefined, history });
      setMessages([...history, { role: 'user', content: question }, { role: 'assistant', content: answer?.answer ?? '' }]);
    } catch (failure) {
      setError(errorText(failure, 'Could not get an answer.', { serviceWordsOnly: true }));
      setMessages(history);
      // What the user typed meanwhile stays; the question comes back only into an empty field.
      setInput((typed) => (typed === '' ? question : typed));
    } finally {
      setSending(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    }
  };

  if (!open) {
    return (
      <button
        ref={opener}
        type="button"
        onClick={() => {
          focusAfterToggle.current = 'question';
          setOpen(true);
          setOpenings((n) => n + 1);
        }}
        className="flex w-full items-center gap-3 rounded-xl border border-app-border bg-app-card p-4 text-left hover:bg-app-hover"
      >
        <MascotFrame />
        <span className="min-w-0 flex-1">
          <span className="block text-[16px] font-bold text-app-text">Ask Tavik</span>
          <span className="block text-[13px] text-app-text-secondary">Ask questions about this recording</span>
        </span>
        <ChevronRight size={20} className="text-app-text-muted" aria-hidden="true" />
      </button>
    );
  }

  return (
    <section id="section-ask-tavik" aria-label="Ask Tavik" className="rounded-xl border border-app-border bg-app-card p-4">
      <div className="mb-3 flex items-center gap-3">
        <MascotFrame />
        <h2 className="flex-1 text-[16px] font-bold text-app-text">Ask Tavik</h2>
        <button
          type="button"
          aria-label="Close"
          onClick={() => {
            focusAfterToggle.current = 'opener';
            setOpen(false);
          }}
          className="flex h-8 w-8 items-center justify-center rounded text-app-text-secondary hover:bg-app-hover"
        >
          <X size={18} aria-hidden="true" />
        </button>
      </div>

      <div ref={listRef} role="log" className="flex max-h-[320px] flex-col gap-3 overflow-y-auto">
        {indexing && <p className="text-[13px] text-app-text-secondary">Reading the transcript…</p>}
        {!indexing && messages.length === 0 && (
          <p className="text-[13px] text-app-text-secondary">
            Ask anything about this recording — what was decided, who owns what, or for a recap.
          </p>
        )}
        {messages.map((message, i) =>
          message.role === 'user' ? (
            <div key={i} className="flex items-start justify-end gap-2">
              <div className="max-w-[85%] whitespace-pre-wrap rounded-2xl bg-app-primary px-3 py-2 text-[14px] text-white">
                {message.content}
              </div>
              <UserAvatar />
            </div>
          ) : (
            <AssistantBubble key={i} text={message.content} />
          ),
        )}
        {sending && (
          <div className="flex items-start gap-2">
            <AssistantFace />
            <div className="rounded-2xl border border-app-border bg-white px-3 py-3">
              <span
                role="status"
                aria-label="Waiting for the answer"
                className="block h-4 w-4 animate-spin rounded-full border-2 border-app-border border-t-app-primary"
              />
            </div>
          </div>
        )}
      </div>

      {(error ?? indexFailure) && (
        <p role="alert" className="mt-2 text-[12px] text-[#EF4444]">
          {error ?? indexFailure}
        </p>
      )}

      <div className="mt-3 flex gap-2">
        <textarea
          ref={questionField}
          rows={1}
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Ask a question…"
          aria-label="Ask a question…"
          className="min-w-0 flex-1 resize-none rounded-lg border border-app-border bg-white px-3 py-2 text-[14px] outline-none focus:border-app-primary"
        />
        <button
          type="button"
          onClick={() => void send()}
          disabled={!canSend}
          className="rounded-lg bg-app-primary px-4 py-2 text-[14px] font-semibold text-white disabled:opacity-50"
        >
          Send
        </button>
      </div>
    </section>
  );
}
