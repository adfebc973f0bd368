import { useEffect } from 'react';
import { Cloud } from 'react-feather';
import { useNavigate } from 'react-router';
import { useStorageStatus } from '../../drives/hooks/useStorageStatus';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { isOrganizationAdmin, isOrganizationMember } from '../../../shared/session/types';
import { storageCardText } from '../utils/storageCardText';

/** Where recordings go, and the way to the storage settings. */
export function StorageCard() {
  const navigate = useNavigate();
  const user = useAuthStore((state) => state.user);
  const member = isOrganizationMember(user);
  const admin = isOrganizationAdmin(user);
  const { status, reload } = useStorageStatus(member, '[home] cloud storage status failed (non-fatal):');

  useEffect(() => {
    // Coming back from the browser after authorising a drive brings the window back into focus.
    const onFocus = () => void reload();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [reload]);

  const text = storageCardText(status, member, admin);
  return (
    <button
      type="button"
      onClick={() => void navigate('/settings?openStorageDropdown=true')}
      className="flex w-full items-center gap-3 rounded-2xl border border-app-border bg-app-card px-4 py-3 text-left hover:bg-app-hover"
    >
      <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-[#DEE7F7]">
        <Cloud size={20} color="#3064C5" aria-hidden="true" />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate font-bold">{text.title}</span>
        <span className="truncate text-xs text-app-text-secondary">{text.subtitle}</span>
      </span>
      <span
        data-testid="storage-action"
        data-highlighted={text.highlighted}
        className={`shrink-0 rounded-full px-3 py-1 text-xs font-semibold ${
          text.highlighted ? 'border border-[#FFC7C7] text-app-primary' : 'bg-app-bg text-app-text-secondary'
        }`}
      >
        {text.action}
      </span>
    </button>
  );
}
