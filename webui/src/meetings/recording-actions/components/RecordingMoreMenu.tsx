import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { CheckSquare, FileText, MessageCircle, MessageSquare, MoreVertical, Trash2, Users } from 'react-feather';
import type { QuickViewSection } from '../utils/locations';

export interface RecordingMoreMenuProps {
  onOpenSection: (section: QuickViewSection) => void;
  onDelete: () => void;
}

function MoreMenuItem({ icon, label, danger, onSelect }: { icon: ReactNode; label: string; danger?: boolean; onSelect: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={onSelect}
      className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-app-hover"
      style={danger ? { color: '#EF4444' } : undefined}
    >
      {icon}
      <span>{label}</span>
    </button>
  );
}

const SECTIONS: { label: string; section: QuickViewSection; icon: ReactNode }[] = [
  { label: 'Summary', section: 'summary', icon: <FileText size={16} aria-hidden="true" /> },
  { label: 'Action Items', section: 'actions', icon: <CheckSquare size={16} aria-hidden="true" /> },
  { label: 'Speakers', section: 'speakers', icon: <Users size={16} aria-hidden="true" /> },
  { label: 'Transcript', section: 'transcript', icon: <MessageSquare size={16} aria-hidden="true" /> },
  { label: 'Ask Tavik', section: 'ask-tavik', icon: <MessageCircle size={16} aria-hidden="true" /> },
];

/** The bottom edge below which `element` is cut off: its nearest scrolling ancestor's, or the window's. */
function visibleBottom(element: HTMLElement): number {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    if (/(auto|scroll|hidden)/.test(getComputedStyle(parent).overflowY)) return Math.min(parent.getBoundingClientRect().bottom, window.innerHeight);
  }
  return window.innerHeight;
}

/** The "More" menu of a history card; its clicks never reach the card. */
export function RecordingMoreMenu({ onOpenSection, onDelete }: RecordingMoreMenuProps) {
  const [open, setOpen] = useState(false);
  const [upward, setUpward] = useState(false);
  const area = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: globalThis.MouseEvent) => {
      if (event.target instanceof Node && area.current?.contains(event.target)) return;
      setOpen(false);
    };
    // Wherever the focus is: a click on a card does not always leave it on the menu's button.
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('mousedown', closeOutside);
    window.addEventListener('keydown', closeOnEscape);
    return () => {
      window.removeEventListener('mousedown', closeOutside);
      window.removeEventListener('keydown', closeOnEscape);
    };
  }, [open]);

  // The menu of a card near the bottom opens above its button, so all of it stays in view.
  useLayoutEffect(() => {
    const element = menu.current;
    if (!open || !element) return setUpward(false);
    const below = area.current!.getBoundingClientRect().bottom + element.offsetHeight;
    setUpward(below > visibleBottom(area.current!) && area.current!.getBoundingClientRect().top - element.offsetHeight >= 0);
  }, [open]);

  const choose = (action: () => void) => {
    setOpen(false);
    action();
  };

  return (
    <div
      ref={area}
      className="relative"
      onClick={(event: MouseEvent) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Escape') setOpen(false);
      }}
    >
      <button
        type="button"
        title="More"
        aria-label="More"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
        className="flex h-8 w-8 items-center justify-center rounded-full text-app-text-secondary hover:bg-app-hover"
      >
        <MoreVertical size={18} aria-hidden="true" />
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          aria-label="More"
          className={`absolute right-0 z-20 w-44 overflow-hidden rounded-xl border border-app-border bg-app-card py-1 shadow-lg ${upward ? 'bottom-full mb-1' : 'top-full mt-1'}`}
        >
          {SECTIONS.map((row) => (
            <MoreMenuItem key={row.section} icon={row.icon} label={row.label} onSelect={() => choose(() => onOpenSection(row.section))} />
          ))}
          <MoreMenuItem icon={<Trash2 size={16} aria-hidden="true" />} label="Delete" danger onSelect={() => choose(onDelete)} />
        </div>
      )}
    </div>
  );
}
