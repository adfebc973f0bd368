import type { ReactNode } from 'react';
import { ChevronRight, Layout, LogOut, Minimize2, Settings, Upload, WifiOff } from 'react-feather';
import { useNavigate } from 'react-router';
import { minimizeMainToFloater } from '../../take/events/floaterWindows';
import { usePendingSyncStore, waitingToSync } from '../../saving/parked/stores/usePendingSyncStore';
import { avatarInitial } from '../../../shared/kit/avatarInitial';
import { LOGO_IMAGE } from '../../auth/utils/siteLinks';
import { LanguageIcon } from '../../../shared/kit/icons';
import { openUrl } from '../../../shared/native/opener';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { isOrganizationAdmin } from '../../../shared/session/types';
import { webDashboardUrl } from '../../../shared/session/utils/errorTexts';
import { syncBadgeText } from '../utils/syncBadgeText';
import { loggableError } from '../../../shared/kit/loggableError';
import { useMenuButton, type MenuItemProps } from '../../../shared/kit/useMenuButton';

const MENU_ICON = '#4e565f';

interface Props {
  offline: boolean;
  onOpenLanguage: () => void;
  onAskLogout: () => void;
}

const MINIMIZE_TOOLTIP = 'Hide the app and show only a small floating control bar — handy mid-meeting or on a screen share';

export function HomeHeader({ offline, onOpenLanguage, onAskLogout }: Props) {
  const navigate = useNavigate();
  const user = useAuthStore((state) => state.user);
  const pending = usePendingSyncStore(waitingToSync);
  const syncing = usePendingSyncStore((state) => state.syncing);
  const menu = useMenuButton();
  const entry = menu.itemProps;

  const openConsole = () => {
    const token = useAuthStore.getState().token;
    if (!token) return;
    // The address carries the session token: log the failure, never the address.
    openUrl(webDashboardUrl(token)).catch((error: unknown) => console.warn('[home] could not open the web dashboard:', loggableError(error)));
  };

  return (
    <div className="flex items-center justify-between gap-3">
      <div className="flex min-w-0 items-center gap-2">
        <img src={LOGO_IMAGE} alt="Zorpavello" className="h-8" />
        {offline && (
          <span className="flex items-center gap-1 rounded-full border border-[#FFCDD2] bg-[#FFEBEE] px-2 py-0.5 text-xs font-medium text-app-primary-dark">
            <WifiOff size={12} color="#B45309" aria-hidden="true" />
            Offline
          </span>
        )}
        {pending > 0 && (
          <span
            title="Saved on this device while offline. They'll be added to your account automatically once you're connected."
            className="flex items-center gap-1 truncate rounded-full border border-[#FDE68A] bg-[#FFFBEB] px-2 py-0.5 text-xs font-medium text-[#92400E]"
          >
            <Upload size={12} color="#B45309" aria-hidden="true" />
            {syncBadgeText(pending, syncing)}
          </span>
        )}
      </div>

      <div className="relative flex items-center gap-3">
        <button
          type="button"
          title={MINIMIZE_TOOLTIP}
          aria-label="Minimize to floating bar"
          onClick={() => void minimizeMainToFloater()}
          className="flex h-9 w-9 items-center justify-center rounded-full border border-app-border bg-app-card text-app-text hover:bg-app-hover"
        >
          <Minimize2 size={18} />
        </button>
        <button
          type="button"
          aria-label="Account menu"
          {...menu.buttonProps}
          className="flex h-[42px] w-[42px] items-center justify-center overflow-hidden rounded-full bg-white shadow-[0_0_0_2.5px_#D4AF37]"
        >
          {user?.profile_pic_url ? (
            <img src={user.profile_pic_url} alt="" className="h-full w-full object-cover" />
          ) : (
            <span className="font-bold text-[#3064C5]">{avatarInitial(user)}</span>
          )}
        </button>

        {menu.open && (
          <>
            {/* Takes the press that closes the menu, so that it does not also press what lies under it. */}
            <div data-testid="menu-backdrop" className="fixed inset-0 z-30" onMouseDown={(event) => event.stopPropagation()} onClick={menu.close} />
            <div
              {...menu.menuProps}
              aria-label="Account menu"
              className="absolute top-full right-0 z-40 mt-2 w-64 overflow-hidden rounded-2xl border border-app-border bg-app-card py-1 shadow-lg"
            >
              <button
                type="button"
                {...entry(() => void navigate('/account'))}
                className="flex w-full items-center gap-2 px-4 py-3 text-left hover:bg-app-hover"
              >
                {/* The address wraps rather than being cut: a long one is read whole. */}
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="font-bold break-words">{user?.name || '—'}</span>
                  <span className="text-xs break-all text-app-text-secondary">{user?.email ?? ''}</span>
                </span>
                <ChevronRight size={16} color="#9CA3AF" aria-hidden="true" />
              </button>
              <div className="my-1 h-px bg-app-border" />
              <MenuEntry label="Language" icon={<LanguageIcon size={16} color={MENU_ICON} />} item={entry(onOpenLanguage)} />
              <MenuEntry label="Settings" icon={<Settings size={16} color={MENU_ICON} />} item={entry(() => void navigate('/settings'))} />
              {isOrganizationAdmin(user) && (
                <MenuEntry label="Enterprise Console" icon={<Layout size={16} color={MENU_ICON} />} item={entry(openConsole)} />
              )}
              <MenuEntry label="Logout" icon={<LogOut size={16} color={MENU_ICON} />} item={entry(onAskLogout)} />
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function MenuEntry({ label, icon, item }: { label: string; icon: ReactNode; item: MenuItemProps }) {
  return (
    <button
      type="button"
      {...item}
      className="flex w-full items-center gap-3 px-4 py-2.5 text-left text-sm text-[#4e565f] hover:bg-app-hover"
    >
      {icon}
      {label}
    </button>
  );
}
