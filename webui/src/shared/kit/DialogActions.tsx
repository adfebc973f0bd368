import type { ReactNode } from 'react';

export interface DialogAction {
  label: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  /** Stands before the label. */
  icon?: ReactNode;
}

export interface DialogActionsProps {
  /** The bordered button, first in the row. */
  plain: DialogAction;
  /** The button in the accent colour, last in the row. */
  primary: DialogAction;
  /** The two share the row's width; else they stand at its right end. */
  fill?: boolean;
  className?: string;
}

/** The button row at the foot of a dialog. */
export function DialogActions({ plain, primary, fill = false, className = '' }: DialogActionsProps) {
  const size = fill ? 'flex-1 py-2.5' : 'px-4 py-2';
  const button = (action: DialogAction, look: string) => (
    <button
      type="button"
      onClick={action.onClick}
      disabled={action.disabled}
      className={`flex items-center justify-center gap-2 rounded-xl text-sm font-semibold disabled:opacity-50 ${size} ${look}`}
    >
      {action.icon}
      {action.label}
    </button>
  );
  return (
    <div className={`flex gap-3 ${fill ? '' : 'justify-end'} ${className}`}>
      {button(plain, 'border border-app-border text-app-text hover:bg-app-hover')}
      {button(primary, 'bg-app-primary text-white hover:bg-app-primary-dark')}
    </div>
  );
}
