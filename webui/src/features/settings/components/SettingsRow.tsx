import type { ReactNode } from 'react';
import { ChevronRight } from 'react-feather';

interface Props {
  icon: ReactNode;
  title: string;
  titleClassName?: string;
  subtitle: string;
  onClick: () => void;
}

export function SettingsRow({ icon, title, titleClassName, subtitle, onClick }: Props) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex w-full items-center gap-3 rounded-2xl border border-app-border bg-app-card p-4 text-left hover:bg-app-hover"
    >
      <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl bg-[#FFF0F0]">{icon}</span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className={`text-lg font-semibold ${titleClassName ?? 'text-app-text'}`}>{title}</span>
        <span className="text-sm text-app-text-secondary">{subtitle}</span>
      </span>
      <ChevronRight size={20} className="shrink-0 text-app-text-muted" aria-hidden="true" />
    </button>
  );
}
