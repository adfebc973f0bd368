import { FileText } from 'react-feather';
import type { TranslateProps } from '../../../shared/kit/contentCardParts';
import { TextCard } from '../../../shared/kit/TextCard';
import { stripMarkdown, summaryPreview } from './contentFilters';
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

const TEXTS = {
  title: 'Summary',
  copy: 'Copy summary',
  open: 'View Full Summary ',
  generating: 'Generating summary...',
  loading: 'Loading summary…',
  empty: 'No summary generated for this recording',
  regenerate: 'Regenerate Summary',
};

export function SummaryCard({ loading = false, isSummarizing, summary, ...props }: SummaryCardProps) {
  const content =
    typeof summary === 'string' && summary !== ''
      ? { preview: summaryPreview(summary), copyText: () => stripMarkdown(summary), body: <MiniMarkdown text={summary} /> }
      : null;
  return (
    <TextCard
      icon={<FileText size={18} />}
      texts={TEXTS}
      fullViewId="summary-full-view"
      content={content}
      loading={loading}
      generating={isSummarizing}
      headerBusy={isSummarizing}
      {...props}
    />
  );
}
