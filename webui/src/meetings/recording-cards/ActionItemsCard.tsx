import { useState } from 'react';
import { CheckSquare, RefreshCw } from 'react-feather';
import { actionItemsCopyText, actionItemsPreview, NO_ACTION_ITEMS_TEXT } from './contentFilters';
import {
  ACCENT,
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

export function ActionItemsCard({ loading = false, isGenerating, actionItems, canRegenerate, onRegenerate, noneFound, ...translate }: ActionItemsCardProps) {
  const [fullViewOpen, setFullViewOpen] = useState(false);
  const items = actionItems ?? [];
  const hasItems = items.length > 0;
  const tools = (
    <>
      {hasItems && <CopyButton title="Copy action items" text={() => actionItemsCopyText(items)} />}
      {translate.canTranslate && <TranslateButton {...translate} />}
    </>
  );
  return (
    <CardShell
      icon={<CheckSquare size={18} />}
      title="Action Items"
      actions={
        <>
          {isGenerating && hasItems && <Spinner />}
          {tools}
        </>
      }
    >
      {hasItems ? (
        <PreviewBox text={actionItemsPreview(items)} linkLabel="View all Action Items " onOpen={() => setFullViewOpen(true)} />
      ) : isGenerating ? (
        <p className="flex items-center gap-2 text-sm text-app-text-secondary">
          <Spinner />
          Generating action items...
        </p>
      ) : loading ? (
        <LoadingLine text="Loading action items…" />
      ) : (
        <EmptyState text={noneFound ? NO_ACTION_ITEMS_TEXT : 'Action items have not been generated for this recording'}>
          {canRegenerate && (
            <RegenerateButton label="Regenerate Action Items" icon={<RefreshCw size={14} aria-hidden="true" />} onPress={onRegenerate} />
          )}
        </EmptyState>
      )}
      {fullViewOpen && hasItems && (
        <FullView id="action-items-full-view" title="Action Items" onClose={() => setFullViewOpen(false)} actions={tools}>
          <ul className="flex flex-col gap-3">
            {items.map((item, index) => (
              <li key={index} className="flex gap-2">
                <CheckSquare size={16} color={ACCENT} className="mt-0.5 shrink-0" aria-hidden="true" />
                <MiniMarkdown text={item} className="min-w-0 flex-1" />
              </li>
            ))}
          </ul>
        </FullView>
      )}
    </CardShell>
  );
}
