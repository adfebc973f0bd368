import { useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { CheckSquare, FileText, MessageCircle, MessageSquare, MoreVertical, Trash2, Users } from 'react-feather';
import { useMenuButton, type MenuItemProps } from '../../../../shared/kit/useMenuButton';
import type { QuickViewSection } from '../../records/locations';

export interface RecordingMoreMenuProps {
  onOpenSection: (section: QuickViewSection) => void;
  onDelete: () => void;
}

function MoreMenuItem({ icon, label, danger, item }: { icon: ReactNode; label: string; danger?: boolean; item: MenuItemProps }) {
  return (
    <button
      type="button"
      {...item}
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
  const menu = useRef<HTMLDivElement>(null);
  const { open, buttonProps, menuProps, itemProps } = useMenuButton(menu);
  const [upward, setUpward] = useState(false);
  const area = useRef<HTMLDivElement>(null);

  // The menu of a card near the bottom opens above its button, so all of it stays in view.
  useLayoutEffect(() => {
    const element = menu.current;
    if (!open || !element) return setUpward(false);
    const below = area.current!.getBoundingClientRect().bottom + element.offsetHeight;
    setUpward(below > visibleBottom(area.current!) && area.current!.getBoundingClientRect().top - element.offsetHeight >= 0);
  }, [open]);

  return (
    // Neither clicks nor keys in the menu reach the card around it.
    <div ref={area} className="relative" onClick={(event: MouseEvent) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
      <button
        type="button"
        title="More"
        aria-label="More"
        {...buttonProps}
        className="flex h-8 w-8 items-center justify-center rounded-full text-app-text-secondary hover:bg-app-hover"
      >
        <MoreVertical size={18} aria-hidden="true" />
      </button>
      {open && (
        <div
          {...menuProps}
          aria-label="More"
          className={`absolute right-0 z-20 w-44 overflow-hidden rounded-xl border border-app-border bg-app-card py-1 shadow-lg ${upward ? 'bottom-full mb-1' : 'top-full mt-1'}`}
        >
          {SECTIONS.map((row) => (
            <MoreMenuItem key={row.section} icon={row.icon} label={row.label} item={itemProps(() => onOpenSection(row.section))} />
          ))}
          <MoreMenuItem icon={<Trash2 size={16} aria-hidden="true" />} label="Delete" danger item={itemProps(onDelete)} />
        </div>
      )}
    </div>
  );
}
