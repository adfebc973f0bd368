import type { ReactNode } from 'react';
import { CheckCircle, XCircle } from 'react-feather';

interface Props {
  iconBg: string;
  icon: ReactNode;
  title: string;
  status: string;
  connected: boolean;
  /** Left out: the row is highlighted when connected. */
  active?: boolean;
  busy?: boolean;
  disabled?: boolean;
  onClick?: () => void;
  onDisconnect?: () => void;
  showDisconnect?: boolean;
}

export function StorageOption({ iconBg, icon, title, status, connected, active, busy, disabled, onClick, onDisconnect, showDisconnect }: Props) {
  const highlighted = active ?? connected;
  return (
    <div
      data-testid={`storage-option-${title}`}
      data-highlighted={highlighted}
      className={`flex items-center gap-2 rounded-xl px-3 py-2 ${highlighted ? 'bg-[#F0FAF0]' : ''}`}
    >
      <button
        type="button"
        disabled={disabled === true && showDisconnect !== true}
        onClick={onClick}
        className="flex min-w-0 flex-1 items-center gap-3 text-left disabled:cursor-default"
      >
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg" style={{ background: iconBg }}>
          {icon}
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="text-sm font-semibold">{title}</span>
          <span className={`text-xs ${connected ? 'text-[#4CAF50]' : 'text-app-text-secondary'}`}>{status}</span>
        </span>
        {busy ? (
          <span role="status" aria-label="Working" className="h-5 w-5 animate-spin rounded-full border-2 border-app-border border-t-app-primary" />
        ) : (
          highlighted && <CheckCircle size={20} color="#4CAF50" aria-label="Selected" />
        )}
      </button>
      {!busy && showDisconnect && (
        <button
          type="button"
          aria-label={`Disconnect ${title}`}
          onClick={(event) => {
            event.stopPropagation();
            onDisconnect?.();
          }}
          className="rounded-full p-1 text-app-text-secondary hover:bg-app-hover hover:text-app-primary-dark"
        >
          <XCircle size={18} />
        </button>
      )}
    </div>
  );
}
