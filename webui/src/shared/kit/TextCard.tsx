import { useState, type ReactNode } from 'react';
import {
  CardShell,
  CopyButton,
  EmptyState,
  FullView,
  LoadingLine,
  PreviewBox,
  RegenerateButton,
  Spinner,
  TranslateButton,
  type TranslateProps,
} from './contentCardParts';

/** A text card's own words: its title, its states and its buttons. */
export interface TextCardTexts {
  title: string;
  /** The copy button's title. */
  copy: string;
  /** The preview box's link to the full view. */
  open: string;
  generating: string;
  loading: string;
  empty: string;
  regenerate: string;
}

/** The text a card shows: the preview's words, what a copy puts on the clipboard, and the full view's body. */
export interface TextCardContent {
  preview: string;
  copyText: () => string;
  body: ReactNode;
}

export interface TextCardProps extends TranslateProps {
  icon: ReactNode;
  texts: TextCardTexts;
  /** The full view's heading id. */
  fullViewId: string;
  /** Null while there is nothing to show. */
  content: TextCardContent | null;
  /** The recording's content is still being read: what it holds is not known yet. */
  loading: boolean;
  generating: boolean;
  /** The header's spinner; a card may keep it for while its text is shown. */
  headerBusy: boolean;
  canRegenerate: boolean;
  onRegenerate: () => void;
  regenerateIcon?: ReactNode;
}

/**
 * A card of generated text: a preview that opens the whole text in a full view, copy and
 * translate in both headers, and, while there is no text, what is being done about it.
 */
export function TextCard({
  icon,
  texts,
  fullViewId,
  content,
  loading,
  generating,
  headerBusy,
  canRegenerate,
  onRegenerate,
  regenerateIcon,
  ...translate
}: TextCardProps) {
  // Kept while the content comes and goes (a language without text), so the full view comes back with it.
  const [fullViewOpen, setFullViewOpen] = useState(false);
  const tools = (
    <>
      {content && <CopyButton title={texts.copy} text={content.copyText} />}
      {translate.canTranslate && <TranslateButton {...translate} />}
    </>
  );
  return (
    <CardShell
      icon={icon}
      title={texts.title}
      actions={
        <>
          {headerBusy && <Spinner />}
          {tools}
        </>
      }
    >
      {content ? (
        <PreviewBox text={content.preview} linkLabel={texts.open} onOpen={() => setFullViewOpen(true)} />
      ) : generating ? (
        <p className="flex items-center gap-2 text-sm text-app-text-secondary">
          <Spinner />
          {texts.generating}
        </p>
      ) : loading ? (
        <LoadingLine text={texts.loading} />
      ) : (
        <EmptyState text={texts.empty}>
          {canRegenerate && <RegenerateButton label={texts.regenerate} icon={regenerateIcon} onPress={onRegenerate} />}
        </EmptyState>
      )}
      {fullViewOpen && content && (
        <FullView id={fullViewId} title={texts.title} onClose={() => setFullViewOpen(false)} actions={tools}>
          {content.body}
        </FullView>
      )}
    </CardShell>
  );
}
