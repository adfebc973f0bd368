import { useState } from 'react';
import { FileText } from 'react-feather';
import { stripMarkdown, summaryPreview } from './contentFilters';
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
import { MiniMarkdown } from './MiniMarkdown';

export interface SummaryCardProps extends TranslateProps {
  /** The recording's content is still being read: what it holds is not known yet. */
  loading?: boolean;
  isSummarizing: boolean;
  /** What to show: the meaningful summary or its translation; null when there is nothing. */
  summary: string | null;
  onRegenerate: () => void;
  canRegenerate: boolean;
}

export function SummaryCard({ loading = false, isSummarizing, summary, onRegenerate, canRegenerate, ...translate }: SummaryCardProps) {
  const [fullViewOpen, setFullViewOpen] = useState(false);
  const hasText = typeof summary === 'string' && summary !== '';
  const tools = (
    <>
      {hasText && <CopyButton title="Copy summary" text={() => stripMarkdown(summary)} />}
      {translate.canTranslate && <TranslateButton {...translate} />}
    </>
  );
  return (
    <CardShell
      icon={<FileText size={18} />}
      title="Summary"
      actions={
        <>
          {isSummarizing && <Spinner />}
          {tools}
        </>
      }
    >
      {hasText ? (
        <PreviewBox text={summaryPreview(summary)} linkLabel="View Full Summary " onOpen={() => setFullViewOpen(true)} />
      ) : isSummarizing ? (
        <p className="flex items-center gap-2 text-sm text-app-text-secondary">
          <Spinner />
          Generating summary...
        </p>
      ) : loading ? (
        <LoadingLine text="Loading summary…" />
      ) : (
        <EmptyState text="No summary generated for this recording">
          {canRegenerate && <RegenerateButton label="Regenerate Summary" onPress={onRegenerate} />}
        </EmptyState>
      )}
      {fullViewOpen && hasText && (
        <FullView id="summary-full-view" title="Summary" onClose={() => setFullViewOpen(false)} actions={tools}>
          <MiniMarkdown text={summary} />
        </FullView>
      )}
    </CardShell>
  );
}
