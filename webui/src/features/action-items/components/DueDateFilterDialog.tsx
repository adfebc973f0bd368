import { useRef, useState } from 'react';
import { X } from 'react-feather';
import { DialogActions } from '../../../shared/kit/DialogActions';
import { ModalSheet } from '../../../shared/kit/ModalSheet';
import { TextField } from '../../../shared/kit/TextField';
import {
  BUCKET_LABELS,
  DUE_DATE_HINT,
  DUE_DATE_OPTIONS,
  EMPTY_DUE_DATE_FILTER,
  type ActionItemBucket,
  type DueDateFilter,
  type DueDateQuick,
} from '../actionItems';
import { calendarDayText, dayText, dueDateBounds, readCalendarDay } from '../utils/dueDates';

export interface DueDateFilterDialogProps {
  bucket: ActionItemBucket;
  filter: DueDateFilter;
  organizationCreatedAt: string | null;
  onApply: (filter: DueDateFilter) => void;
  onClear: () => void;
  onClose: () => void;
}

const DATE_FORMAT = 'YYYY-MM-DD';

interface DayRange {
  min: Date | null;
  max: Date | null;
}

/** What is wrong with a date field's text, or null: unreadable, or outside the days it allows. */
function dayError(text: string, { min, max }: DayRange): string | null {
  if (text.trim() === '') return null;
  const day = readCalendarDay(text.trim());
  if (!day) return `Enter the date as ${DATE_FORMAT}.`;
  if (min && day < min) return `Enter a date on or after ${dayText(min)}.`;
  if (max && day > max) return `Enter a date on or before ${dayText(max)}.`;
  return null;
}

/** A field's text as the filter holds it: a calendar day, or none while it is empty or unreadable. */
function dayOf(text: string): string | null {
  const day = readCalendarDay(text.trim());
  return day ? calendarDayText(day) : null;
}

const textsOf = (filter: DueDateFilter) => ({ start: filter.startDate ?? '', end: filter.endDate ?? '' });

/** Edits a copy of the bucket's filter; nothing reaches the bucket before Apply or Clear. */
export function DueDateFilterDialog({ bucket, filter, organizationCreatedAt, onApply, onClear, onClose }: DueDateFilterDialogProps) {
  const [draft, setDraftFilter] = useState(filter);
  const [draftOf, setDraftOf] = useState(filter);
  // The fields' texts as typed: a date being typed is no date yet, and stays as typed.
  const [texts, setTexts] = useState(() => textsOf(filter));
  // A field's error shows once the user has left it or asked to apply, not while a date is typed.
  const [checked, setChecked] = useState({ start: false, end: false });
  const startField = useRef<HTMLInputElement>(null);
  const endField = useRef<HTMLInputElement>(null);
  const setDraft = (next: DueDateFilter) => {
    setDraftFilter(next);
    setTexts(textsOf(next));
    setChecked({ start: false, end: false });
  };
  if (draftOf !== filter) {
    setDraftOf(filter);
    setDraft(filter);
  }

  const bounds = dueDateBounds(bucket, organizationCreatedAt, new Date());
  const start = readCalendarDay(draft.startDate);
  const end = readCalendarDay(draft.endDate);
  const startRange = { min: bounds.minDate, max: end ?? bounds.maxDate };
  const endRange = { min: start ?? bounds.minDate, max: bounds.maxDate };
  const custom = draft.quick === 'custom';
  const errorShown = (text: string, range: DayRange, wasChecked: boolean) => (custom && wasChecked ? dayError(text, range) : null);
  const startError = errorShown(texts.start, startRange, checked.start);
  const endError = errorShown(texts.end, endRange, checked.end);

  const choose = (quick: DueDateQuick) => {
    if (draft.quick === quick) setDraft(EMPTY_DUE_DATE_FILTER);
    else if (quick === 'custom') setDraft({ ...draft, quick: 'custom' });
    else setDraft({ quick, startDate: null, endDate: null });
  };
  const changeStart = (text: string) => {
    const startDate = dayOf(text);
    const newStart = readCalendarDay(startDate);
    const keepEnd = !(newStart && end && end < newStart);
    setDraftFilter({ quick: 'custom', startDate, endDate: keepEnd ? draft.endDate : null });
    setTexts({ start: text, end: keepEnd ? texts.end : '' });
  };
  const changeEnd = (text: string) => {
    setDraftFilter({ ...draft, quick: 'custom', endDate: dayOf(text) });
    setTexts({ ...texts, end: text });
  };
  const apply = () => {
    const failing = custom
      ? [
          { error: dayError(texts.start, startRange), field: startField },
          { error: dayError(texts.end, endRange), field: endField },
        ].find((each) => each.error !== null)
      : undefined;
    if (failing) {
      setChecked({ start: true, end: true });
      failing.field.current?.focus();
      return;
    }
    onApply(draft);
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
      {custom && (
        <div className="mb-4 grid grid-cols-2 gap-3">
          {(
            [
              { key: 'start', label: 'Start Date', ref: startField, error: startError, onChange: changeStart },
              { key: 'end', label: 'End Date', ref: endField, error: endError, onChange: changeEnd },
            ] as const
          ).map((field) => (
            <div key={field.key} className="flex flex-col gap-1">
              <TextField
                id={`due-date-${field.key}`}
                ref={field.ref}
                label={field.label}
                labelClassName="text-[12px] font-semibold text-app-text-secondary"
                error={field.error}
                errorClassName="text-[12px] text-app-primary-dark"
                type="text"
                inputMode="numeric"
                autoComplete="off"
                placeholder={DATE_FORMAT}
                value={texts[field.key]}
                onChange={(event) => field.onChange(event.target.value)}
                onBlur={() => setChecked((was) => ({ ...was, [field.key]: true }))}
                className={`rounded-lg border bg-white px-2 py-1.5 text-[14px] text-app-text ${
                  field.error ? 'border-app-primary-dark' : 'border-app-border'
                }`}
              />
            </div>
          ))}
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
        primary={{ label: 'Apply Filter', onClick: apply }}
        fill
      />
    </ModalSheet>
  );
}
