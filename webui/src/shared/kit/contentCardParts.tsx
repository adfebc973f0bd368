import type { ReactNode } from 'react';
import { Check, Copy, Loader, X } from 'react-feather';
import { TranslateIcon } from './icons';
import { useClipboardCopy } from './useClipboardCopy';
import { ModalSheet } from './ModalSheet';
import { ScrollRegion } from './ScrollRegion';

// The theme's `app-primary`, for the props that take a colour value rather than a class.
export const ACCENT = '#FF6B6B';

export function Spinner({ size = 16, className = 'text-app-primary' }: { size?: number; className?: string }) {
  return <Loader size={size} className={`animate-spin ${className}`} aria-hidden="true" />;
}

/** A copy button that shows a check mark for 2 s after the text reached the clipboard. */
export function CopyButton({ title, text }: { title: string; text: () => string }) {
  const { copied, copy } = useClipboardCopy();
  return (
    <button type="button" title={title} aria-label={title} onClick={() => copy(text())} className="rounded-lg p-1.5 hover:bg-app-hover">
      {copied ? <Check size={16} color="#10B981" data-testid="copied" /> : <Copy size={16} className="text-app-text-secondary" />}
    </button>
  );
}

export interface TranslateProps {
  canTranslate: boolean;
  isTranslating: boolean;
  showingTranslation: boolean;
  onTranslate: () => void;
}

export function TranslateButton({ isTranslating, showingTranslation, onTranslate }: Omit<TranslateProps, 'canTranslate'>) {
  return (
    <button
      type="button"
      title="Translate to English"
      aria-label="Translate to English"
      aria-pressed={showingTranslation}
      disabled={isTranslating}
      onClick={onTranslate}
      className="rounded-lg p-1.5 hover:bg-app-hover disabled:cursor-default"
    >
      {isTranslating ? (
        <Spinner size={15} className="text-[#9CA3AF]" />
      ) : (
        <TranslateIcon color={showingTranslation ? ACCENT : '#9CA3AF'} />
      )}
    </button>
  );
}

export function CardShell({ icon, title, actions, children }: { icon: ReactNode; title: string; actions: ReactNode; children: ReactNode }) {
  return (
    <section className="rounded-2xl border border-app-border bg-white p-4">
      <div className="mb-3 flex items-center gap-2">
        <span className="text-app-primary">{icon}</span>
        <h3 className="flex-1 font-semibold text-app-text">{title}</h3>
        <div className="flex items-center gap-1">{actions}</div>
      </div>
      {children}
    </section>
  );
}

/** The preview box: the whole box opens the full view. */
export function PreviewBox({ text, linkLabel, onOpen }: { text: string; linkLabel: string; onOpen: () => void }) {
  return (
    <button type="button" onClick={onOpen} className="w-full rounded-xl bg-app-bg p-3 text-left hover:bg-app-hover">
      <p className="line-clamp-4 text-sm whitespace-pre-line text-app-text">{text}</p>
      <span className="mt-2 inline-flex items-center text-sm font-semibold text-app-primary">
        {linkLabel}
        <span aria-hidden="true">→</span>
      </span>
    </button>
  );
}

/** A card's content still being read: said once as it shows. */
export function LoadingLine({ text }: { text: string }) {
  return (
    <p role="status" className="flex items-center gap-2 text-sm text-app-text-secondary">
      <Spinner />
      {text}
    </p>
  );
}

export function EmptyState({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col items-start gap-3">
      <p className="text-sm text-gray-400 italic">{text}</p>
      {children}
    </div>
  );
}

export function RegenerateButton({ label, icon, onPress }: { label: string; icon?: ReactNode; onPress: () => void }) {
  return (
    <button
      type="button"
      onClick={onPress}
      className="inline-flex items-center gap-2 rounded-xl border border-app-primary px-3 py-1.5 text-sm font-semibold text-app-primary hover:bg-app-hover"
    >
      {icon}
      {label}
    </button>
  );
}

export function FullView({
  id,
  title,
  onClose,
  actions,
  children,
}: {
  id: string;
  title: string;
  onClose: () => void;
  actions: ReactNode;
  children: ReactNode;
}) {
  return (
    <ModalSheet labelledBy={id} onClose={onClose} closeOnBackdrop>
      <div className="flex items-center gap-2 border-b border-app-border px-4 py-3">
        <button type="button" aria-label="Close" onClick={onClose} className="rounded-lg p-1.5 hover:bg-app-hover">
          <X size={18} />
        </button>
        <h2 id={id} className="flex-1 text-lg font-bold text-app-text">
          {title}
        </h2>
        {actions}
      </div>
      <ScrollRegion label={title} className="px-5 py-4 text-sm text-app-text">
        {children}
      </ScrollRegion>
    </ModalSheet>
  );
}
