import { CheckSquare, RefreshCw } from 'react-feather';
import { ACCENT, type TranslateProps } from '../../../shared/kit/contentCardParts';
import { TextCard } from '../../../shared/kit/TextCard';
import { actionItemsCopyText, actionItemsPreview, NO_ACTION_ITEMS_TEXT } from './contentFilters';
import { MiniMarkdown } from './MiniMarkdown';

export interface ActionItemsCardProps extends TranslateProps {
  /** The recording's content is still being read: what it holds is not known yet. */
  loading?: boolean;
  isGenerating: boolean;
  /** What to show: the meaningful items or their translation. */
  actionItems: readonly string[] | null;
  canRegenerate: boolean;
  onRegenerate: () => void;
  noneFound: boolean;
}

const TEXTS = {
  title: 'Action Items',
  copy: 'Copy action items',
  open: 'View all Action Items ',
  generating: 'Generating action items...',
  loading: 'Loading action items…',
  regenerate: 'Regenerate Action Items',
};

export function ActionItemsCard({ loading = false, isGenerating, actionItems, noneFound, ...props }: ActionItemsCardProps) {
  const items = actionItems ?? [];
  const content =
    items.length > 0
      ? {
          preview: actionItemsPreview(items),
          copyText: () => actionItemsCopyText(items),
          body: (
            <ul className="flex flex-col gap-3">
              {items.map((item, index) => (
                <li key={index} className="flex gap-2">
                  <CheckSquare size={16} color={ACCENT} className="mt-0.5 shrink-0" aria-hidden="true" />
                  <MiniMarkdown text={item} className="min-w-0 flex-1" />
                </li>
              ))}
            </ul>
          ),
        }
      : null;
  return (
    <TextCard
      icon={<CheckSquare size={18} />}
      texts={{ ...TEXTS, empty: noneFound ? NO_ACTION_ITEMS_TEXT : 'Action items have not been generated for this recording' }}
      fullViewId="action-items-full-view"
      content={content}
      loading={loading}
      generating={isGenerating}
      // Beside the items only: with none, the line below already says they are being generated.
      headerBusy={isGenerating && content !== null}
      regenerateIcon={<RefreshCw size={14} aria-hidden="true" />}
      {...props}
    />
  );
}
