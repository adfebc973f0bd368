import type { Ref } from 'react';
import { Filter } from 'react-feather';
import { ACTION_ITEM_BUCKETS, BUCKET_LABELS, type ActionItemBucket } from '../actionItems';

export interface BucketSwitcherProps {
  bucket: ActionItemBucket;
  counts: Partial<Record<ActionItemBucket, number>>;
  filterActive: boolean;
  onSwitch: (bucket: ActionItemBucket) => void;
  onOpenFilter: () => void;
  filterButtonRef?: Ref<HTMLButtonElement>;
}

export function BucketSwitcher({ bucket, counts, filterActive, onSwitch, onOpenFilter, filterButtonRef }: BucketSwitcherProps) {
  return (
    <div className="flex items-center gap-3">
      <div className="flex flex-1 rounded-full border border-app-border bg-app-card p-1">
        {ACTION_ITEM_BUCKETS.map(({ bucket: each, label }) => {
          const count = counts[each];
          const shown = each === bucket;
          return (
            <button
              key={each}
              type="button"
              aria-pressed={shown}
              // The name starts with what the button shows: its label, then its count.
              aria-label={`${label}${count === undefined ? '' : ` ${count}`} action items`}
              onClick={() => onSwitch(each)}
              className={`flex flex-1 items-center justify-center gap-1.5 rounded-full py-2 text-[14px] font-semibold ${
                shown ? 'bg-app-primary text-white' : 'text-app-text-secondary hover:bg-app-hover'
              }`}
            >
              {label}
              {/* The shown text reads "Pending 2", as the name starts, not "Pending2". */}
              {count !== undefined && ' '}
              {count !== undefined && (
                <span
                  className={`min-w-[20px] rounded-full px-1.5 text-[11px] leading-5 ${
                    shown ? 'bg-white/25 text-white' : 'bg-app-hover text-app-text-secondary'
                  }`}
                >
                  {count}
                </span>
              )}
            </button>
          );
        })}
      </div>
      <button
        ref={filterButtonRef}
        type="button"
        aria-pressed={filterActive}
        aria-label={`Filter ${BUCKET_LABELS[bucket]} action items by due date`}
        onClick={onOpenFilter}
        className={`relative flex h-10 w-10 shrink-0 items-center justify-center rounded-full border border-app-border ${
          filterActive ? 'bg-red-50 text-app-primary' : 'bg-app-card text-app-text-secondary hover:bg-app-hover'
        }`}
      >
        <Filter size={18} aria-hidden="true" />
        {filterActive && <span aria-hidden="true" className="absolute right-1 top-1 h-2 w-2 rounded-full bg-app-primary" />}
      </button>
    </div>
  );
}
