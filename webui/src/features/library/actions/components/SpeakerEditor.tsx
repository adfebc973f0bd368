import { useState } from 'react';
import { DialogActions } from '../../../../shared/kit/DialogActions';
import { ModalCard } from '../../../../shared/kit/ModalCard';

export interface SpeakerEditorProps {
  speakers: string[];
  saving: boolean;
  onCancel: () => void;
  /** Only the labels that change, with their new names as typed. */
  onSave: (mapping: Record<string, string>) => void;
}

const isChanged = (label: string, value: string) => value.trim() !== '' && value.trim() !== label;

/** Renames the speakers of a transcript; its caller closes it once the rename went through. */
export function SpeakerEditor({ speakers, saving, onCancel, onSave }: SpeakerEditorProps) {
  // Fixed at open: later changes of `speakers` must not wipe what the user typed.
  const [labels] = useState(() => [...speakers]);
  const [names, setNames] = useState<Record<string, string>>(() => Object.fromEntries(labels.map((label) => [label, label])));

  const changed = labels.filter((label) => isChanged(label, names[label] ?? label));
  const save = () => onSave(Object.fromEntries(changed.map((label) => [label, names[label]])));

  return (
    <ModalCard
      labelledBy="speaker-editor-title"
      onEscape={onCancel}
      className="flex max-h-[85vh] w-full max-w-[420px] flex-col rounded-2xl bg-app-card p-6 shadow-xl"
    >
      <h2 id="speaker-editor-title" className="mb-4 text-lg font-bold text-app-text">
        Edit Speakers
      </h2>
      <div className="flex-1 overflow-y-auto">
        {labels.length === 0 ? (
          <p className="text-sm text-app-text-secondary">This transcript has no speaker labels.</p>
        ) : (
          <ul className="flex flex-col gap-3">
            {labels.map((label, index) => (
              <li key={index} className="flex items-center gap-3">
                <span id={`speaker-label-${index}`} className="w-1/3 truncate text-sm font-medium text-app-text" title={label}>
                  {label}
                </span>
                <input
                  type="text"
                  aria-labelledby={`speaker-label-${index}`}
                  value={names[label] ?? ''}
                  onChange={(event) => setNames((current) => ({ ...current, [label]: event.target.value }))}
                  className="flex-1 rounded-lg border border-app-border bg-white px-3 py-2 text-sm text-app-text"
                />
              </li>
            ))}
          </ul>
        )}
      </div>
      <DialogActions
        plain={{ label: 'Cancel', onClick: onCancel }}
        primary={{ label: saving ? 'Saving…' : 'Save', onClick: save, disabled: saving || changed.length === 0 }}
        className="mt-6"
      />
    </ModalCard>
  );
}
