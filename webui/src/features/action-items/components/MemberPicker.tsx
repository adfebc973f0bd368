import { Check, ChevronDown, ChevronUp } from 'react-feather';
import { useMenuButton } from '../../../shared/kit/useMenuButton';
import type { OrganizationMember } from '../actionItems';
import { memberDisplayName } from '../utils/members';

export interface MemberPickerProps {
  /** Already in display order. */
  members: readonly OrganizationMember[];
  selectedUserId: string | null;
  onSelect: (id: string) => void;
}

/** A menu button of the organisation's members; choosing one gives the keyboard back to the button. */
export function MemberPicker({ members, selectedUserId, onSelect }: MemberPickerProps) {
  const { open, buttonProps, menuProps, itemProps } = useMenuButton();
  const selected = members.find((member) => String(member.id) === selectedUserId);
  const shown = selected ? memberDisplayName(selected) : 'Select a user';

  return (
    <div className="relative">
      <p className="mb-1.5 text-[13px] font-semibold text-app-text-secondary">Select User</p>
      <button
        type="button"
        {...buttonProps}
        aria-label={`Select user, currently ${shown}`}
        className="flex w-full items-center justify-between rounded-xl border border-app-border bg-white px-4 py-2.5 text-left text-[14px] text-app-text"
      >
        <span className="truncate">{shown}</span>
        {open ? <ChevronUp size={18} aria-hidden="true" /> : <ChevronDown size={18} aria-hidden="true" />}
      </button>
      {open && (
        <div {...menuProps} aria-label="Members" className="mt-1 max-h-[288px] overflow-y-auto rounded-xl border border-app-border bg-white py-1 shadow-lg">
          {members.map((member) => {
            const id = String(member.id);
            const name = memberDisplayName(member);
            const isSelected = id === selectedUserId;
            return (
              <button
                key={id}
                type="button"
                {...itemProps(() => {
                  if (!isSelected) onSelect(id);
                })}
                aria-current={isSelected || undefined}
                className="flex w-full items-center gap-3 px-3 py-2 text-left hover:bg-app-hover focus:bg-app-hover"
              >
                <span
                  aria-hidden="true"
                  className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-app-primary text-[13px] font-bold text-white"
                >
                  {name.charAt(0).toUpperCase()}
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-[14px] text-app-text">{name}</span>
                  {member.email && <span className="block truncate text-[12px] text-app-text-muted">{member.email}</span>}
                </span>
                {isSelected && <Check size={16} className="text-app-primary" aria-hidden="true" />}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
