import { useEffect, useState } from 'react';
import { Cloud } from 'react-feather';
import { useNavigate } from 'react-router';
import { fetchGoogleDriveStatus } from '../../../meetings/drives/api/fetchGoogleDriveStatus';
import { fetchOneDriveStatus } from '../../../meetings/drives/api/fetchOneDriveStatus';
import { fetchOrganizationStorageStatus } from '../../../meetings/drives/api/fetchOrganizationStorageStatus';
import { useAuthStore } from '../../session/stores/useAuthStore';
import { isOrganizationAdmin, isOrganizationMember } from '../../session/types';
import { storageCardText, type StorageFlags } from '../utils/storageCardText';
import { loggableError } from '../../kit/loggableError';

const NOTHING: StorageFlags = { oneDriveConnected: false, googleConnected: false, s3Connected: false, managedStorage: false };

/** Where recordings go, and the way to the storage settings. */
export function StorageCard() {
  const navigate = useNavigate();
  const user = useAuthStore((state) => state.user);
  const member = isOrganizationMember(user);
  const admin = isOrganizationAdmin(user);
  const [flags, setFlags] = useState<StorageFlags>(NOTHING);

  useEffect(() => {
    let live = true;
    const load = async () => {
      try {
        if (member) {
          const status = await fetchOrganizationStorageStatus();
          if (!live) return;
          setFlags({
            oneDriveConnected: status.provider === 'onedrive' && status.connected === true,
            googleConnected: status.provider === 'google_drive' && status.connected === true,
            s3Connected: status.s3_connected === true,
            managedStorage: status.requires_own_s3 !== true,
          });
        } else {
          const [oneDrive, google] = await Promise.all([fetchOneDriveStatus(), fetchGoogleDriveStatus()]);
          if (!live) return;
          setFlags((previous) => ({
            ...previous,
            oneDriveConnected: oneDrive.connected === true,
            googleConnected: google.connected === true,
          }));
        }
      } catch (error) {
        console.warn('[home] cloud storage status failed (non-fatal):', loggableError(error));
      }
    };
    void load();
    // Coming back from the browser after authorising a drive brings the window back into focus.
    const onFocus = () => void load();
    window.addEventListener('focus', onFocus);
    return () => {
      live = false;
      window.removeEventListener('focus', onFocus);
    };
  }, [member]);

  const text = storageCardText(flags, member, admin);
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
