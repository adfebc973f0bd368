import type { ReactNode } from 'react';

/** A small round button showing only an icon; `label` is its accessible name and tooltip. */
export function RoundIconButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-app-text-secondary hover:bg-app-hover"
    >
      {children}
    </button>
  );
}
