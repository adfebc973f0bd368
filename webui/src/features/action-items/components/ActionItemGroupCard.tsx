import type { MouseEvent } from 'react';
import { Check, ChevronDown, ChevronUp } from 'react-feather';
import { Link } from 'react-router';
import { MiniMarkdown } from '../../library/cards/MiniMarkdown';
import { BULK_ACTION_TEXTS, BUCKET_NOUNS, type ActionItem, type ActionItemBucket, type ActionItemGroup } from '../actionItems';
import { dueLine, eventText, groupDateText } from '../utils/dueDates';
import { UNKNOWN_RECORDING_PREFIX } from '../utils/grouping';

export const itemKey = (item: ActionItem) => String(item.id);

function bulkLabel(bucket: ActionItemBucket, count: number): string {
  const texts = BULK_ACTION_TEXTS[bucket];
  if (count === 0) return `${texts.empty} to ${texts.verb}`;
  return `${texts.verb} ${count} action item${count === 1 ? '' : 's'}`;
}

function ActionItemRow({
  item,
  bucket,
  selected,
  disabled,
  onToggle,
}: {
  item: ActionItem;
  bucket: ActionItemBucket;
  selected: boolean;
  disabled: boolean;
  onToggle: () => void;
}) {
  const text = typeof item.action_item_text === 'string' ? item.action_item_text : '';
  return (
    <li className="flex items-start gap-3 border-t border-app-border py-3">
      <button
        type="button"
        role="checkbox"
        aria-checked={selected}
        aria-label={text}
        disabled={disabled}
        onClick={onToggle}
        className={`mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded border-2 disabled:opacity-50 ${
          selected ? 'border-app-primary bg-app-primary' : 'border-app-border bg-white'
        }`}
      >
        {selected && <Check size={14} color="white" aria-hidden="true" />}
      </button>
      <div className="min-w-0 flex-1 text-[14px] text-app-text">
        <MiniMarkdown text={text} />
        <p className={`mt-1 text-[12px] ${bucket === 'overdue' ? 'font-bold text-app-primary' : 'text-app-text-secondary'}`}>
          {dueLine(item)}
        </p>
        {bucket === 'completed' && (
          <p className="mt-0.5 text-[12px] text-app-text-secondary">
            {`Completed ${eventText(item.completed_at)}${item.completed_late === true ? ' · late' : ''}`}
          </p>
        )}
        {bucket !== 'completed' && typeof item.reopened_at === 'string' && item.reopened_at !== '' && (
          <p className="mt-0.5 text-[12px] text-app-text-secondary">
            {`Reopened ${eventText(item.reopened_at)}${item.reopened_by_email ? ` by ${item.reopened_by_email}` : ''}`}
          </p>
        )}
      </div>
    </li>
  );
}

export interface ActionItemGroupCardProps {
  group: ActionItemGroup;
  bucket: ActionItemBucket;
  expanded: boolean;
  selected: readonly string[];
  submitting: boolean;
  onToggleExpanded: () => void;
  onToggleItem: (id: string) => void;
  onToggleAll: () => void;
  onBulk: () => void;
}

export function ActionItemGroupCard({
  group,
  bucket,
  expanded,
  selected,
  submitting,
  onToggleExpanded,
  onToggleItem,
  onToggleAll,
  onBulk,
}: ActionItemGroupCardProps) {
  const count = group.items.length;
  const noun = BUCKET_NOUNS[bucket];
  const allSelected = count > 0 && group.items.every((item) => selected.includes(itemKey(item)));
  const chosen = group.items.filter((item) => selected.includes(itemKey(item))).length;
  const texts = BULK_ACTION_TEXTS[bucket];
  const bulkEnabled = chosen > 0 && !submitting;

  const toggleAll = (event: MouseEvent) => {
    event.stopPropagation();
    onToggleAll();
  };
  // A key made for an item without a recording names no recording: its title leads nowhere.
  const isRecording = !group.recordingId.startsWith(UNKNOWN_RECORDING_PREFIX);

  return (
    <section className="rounded-2xl border border-app-border bg-app-card">
      {/* A press anywhere on the head opens or closes the group; for the keyboard that is the
          chevron's button, beside the title's link and Select All rather than around them. */}
      <div onClick={onToggleExpanded} className="flex cursor-pointer items-center gap-3 p-4">
        <div className="min-w-0 flex-1">
          {isRecording ? (
            <Link
              to={`/recordings/${encodeURIComponent(group.recordingId)}`}
              onClick={(event) => event.stopPropagation()}
              className="line-clamp-2 text-[15px] font-bold text-app-text hover:underline"
            >
              {group.title}
            </Link>
          ) : (
            <p className="line-clamp-2 text-[15px] font-bold text-app-text">{group.title}</p>
          )}
          <p className="mt-0.5 text-[12px] text-app-text-secondary">{groupDateText(group.createdAt)}</p>
          {!expanded && <p className="mt-0.5 text-[12px] text-app-text-muted">{`${count} ${noun}`}</p>}
        </div>
        {expanded && count > 1 && (
          <button
            type="button"
            disabled={submitting}
            aria-label={allSelected ? `Clear all ${count} selected action items` : `Select all ${count} action items`}
            onClick={toggleAll}
            className="rounded-full border border-app-primary px-3 py-1 text-[12px] font-semibold text-app-primary hover:bg-app-hover disabled:opacity-50 disabled:hover:bg-transparent"
          >
            {allSelected ? 'Clear All' : 'Select All'}
          </button>
        )}
        <button
          type="button"
          aria-expanded={expanded}
          aria-label={`${group.title}, ${count} ${noun.toLowerCase()} action items`}
          onClick={(event) => {
            event.stopPropagation();
            onToggleExpanded();
          }}
          className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-app-text-muted hover:bg-app-hover"
        >
          {expanded ? <ChevronUp size={20} aria-hidden="true" /> : <ChevronDown size={20} aria-hidden="true" />}
        </button>
      </div>
      {expanded && (
        <div className="px-4 pb-4">
          <ul>
            {group.items.map((item) => (
              <ActionItemRow
                key={itemKey(item)}
                item={item}
                bucket={bucket}
                selected={selected.includes(itemKey(item))}
                disabled={submitting}
                onToggle={() => onToggleItem(itemKey(item))}
              />
            ))}
          </ul>
          <button
            type="button"
            disabled={!bulkEnabled}
            aria-label={bulkLabel(bucket, chosen)}
            onClick={onBulk}
            className={`mt-3 flex h-[52px] w-full items-center justify-center gap-2 rounded-xl border-2 border-app-primary text-[15px] font-semibold ${
              bulkEnabled ? 'bg-app-primary text-white' : 'bg-transparent text-app-primary'
            }`}
          >
            {submitting ? (
              <>
                <span
                  aria-hidden="true"
                  className="h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent"
                />
                {texts.busy}
              </>
            ) : (
              `${texts.idle}${chosen > 0 ? ` (${chosen})` : ''}`
            )}
          </button>
        </div>
      )}
    </section>
  );
}
