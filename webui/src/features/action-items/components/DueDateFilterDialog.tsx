import { useState } from 'react';
import { X } from 'react-feather';
import { DialogActions } from '../../../shared/kit/DialogActions';
import { ModalSheet } from '../../../shared/kit/ModalSheet';
import {
  BUCKET_LABELS,
  DUE_DATE_HINT,
  DUE_DATE_OPTIONS,
  EMPTY_DUE_DATE_FILTER,
  type ActionItemBucket,
  type DueDateFilter,
  type DueDateQuick,
} from '../actionItems';
import { calendarDayText, dueDateBounds, readCalendarDay } from '../utils/dueDates';

export interface DueDateFilterDialogProps {
  bucket: ActionItemBucket;
  filter: DueDateFilter;
  organizationCreatedAt: string | null;
  onApply: (filter: DueDateFilter) => void;
  onClear: () => void;
  onClose: () => void;
}

const dayOrEmpty = (date: Date | null) => (date ? calendarDayText(date) : undefined);

/** Edits a copy of the bucket's filter; nothing reaches the bucket before Apply or Clear. */
export function DueDateFilterDialog({ bucket, filter, organizationCreatedAt, onApply, onClear, onClose }: DueDateFilterDialogProps) {
  const [draft, setDraft] = useState(filter);
  const [draftOf, setDraftOf] = useState(filter);
  if (draftOf !== filter) {
    setDraftOf(filter);
    setDraft(filter);
  }

  const bounds = dueDateBounds(bucket, organizationCreatedAt, new Date());
  const start = readCalendarDay(draft.startDate);
  const end = readCalendarDay(draft.endDate);
  const startRange = { min: dayOrEmpty(bounds.minDate), max: dayOrEmpty(end ?? bounds.maxDate) };
  const endRange = { min: dayOrEmpty(start ?? bounds.minDate), max: dayOrEmpty(bounds.maxDate) };

  const choose = (quick: DueDateQuick) => {
    if (draft.quick === quick) setDraft(EMPTY_DUE_DATE_FILTER);
    else if (quick === 'custom') setDraft({ ...draft, quick: 'custom' });
    else setDraft({ quick, startDate: null, endDate: null });
  };
  const changeStart = (value: string) => {
    const startDate = readCalendarDay(value) ? value : null;
    const newStart = readCalendarDay(startDate);
    const keepEnd = !(newStart && end && end < newStart);
    setDraft({ quick: 'custom', startDate, endDate: keepEnd ? draft.endDate : null });
  };
  const changeEnd = (value: string) => {
    setDraft({ ...draft, quick: 'custom', endDate: readCalendarDay(value) ? value : null });
  };
  const empty = draft.quick === null && !draft.startDate && !draft.endDate;

  return (
    <ModalSheet labelledBy="due-date-filter-title" onClose={onClose} closeOnBackdrop className="p-5 sm:max-w-[420px]">
      <div className="mb-4 flex items-center justify-between">
        <h2 id="due-date-filter-title" className="text-[18px] font-bold text-app-text">
          {`Filter · ${BUCKET_LABELS[bucket]}`}
        </h2>
        <button
          type="button"
          aria-label="Close filter"
          onClick={onClose}
          className="flex h-8 w-8 items-center justify-center rounded-full text-app-text-secondary hover:bg-app-hover"
        >
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <p className="text-[14px] font-semibold text-app-text">Due Date Range</p>
      <p className="mb-3 text-[12px] text-app-text-muted">{DUE_DATE_HINT}</p>
      <div className="mb-4 flex gap-2">
        {DUE_DATE_OPTIONS.map((option) => (
          <button
            key={option.value}
            type="button"
            aria-pressed={draft.quick === option.value}
            onClick={() => choose(option.value)}
            className={`rounded-full border px-4 py-1.5 text-[13px] font-semibold ${
              draft.quick === option.value
                ? 'border-app-primary bg-app-primary text-white'
                : 'border-app-border bg-white text-app-text hover:bg-app-hover'
            }`}
          >
            {option.label}
          </button>
        ))}
      </div>
      {draft.quick === 'custom' && (
        <div className="mb-4 grid grid-cols-2 gap-3">
          <label className="flex flex-col gap-1 text-[12px] font-semibold text-app-text-secondary">
            Start Date
            <input
              type="date"
              value={draft.startDate ?? ''}
              min={startRange.min}
              max={startRange.max}
              onChange={(event) => changeStart(event.target.value)}
              className="rounded-lg border border-app-border bg-white px-2 py-1.5 text-[14px] text-app-text"
            />
          </label>
          <label className="flex flex-col gap-1 text-[12px] font-semibold text-app-text-secondary">
            End Date
            <input
              type="date"
              value={draft.endDate ?? ''}
              min={endRange.min}
              max={endRange.max}
              onChange={(event) => changeEnd(event.target.value)}
              className="rounded-lg border border-app-border bg-white px-2 py-1.5 text-[14px] text-app-text"
            />
          </label>
        </div>
      )}
      <DialogActions
        plain={{
          label: 'Clear',
          disabled: empty,
          onClick: () => {
            setDraft(EMPTY_DUE_DATE_FILTER);
            onClear();
          },
        }}
        primary={{ label: 'Apply Filter', onClick: () => onApply(draft) }}
        fill
      />
    </ModalSheet>
  );
}
