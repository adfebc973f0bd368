import { useEffect, useState } from 'react';
import { ChevronRight, FileText, HelpCircle, LogOut, Mail, Shield } from 'react-feather';
import { useNavigate, useSearchParams } from 'react-router';
import { useAppVersion } from '../../../shared/kit/useAppVersion';
import { avatarInitial } from '../../../shared/kit/avatarInitial';
import { LogOutConfirmDialog } from '../../../shared/session/components/LogOutConfirmDialog';
import { ScreenHeader } from '../../../shared/kit/ScreenHeader';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { SettingsRow } from './SettingsRow';
import { STORAGE_SECTION_ID, StorageSettingsSection } from './StorageSettingsSection';

export const STORAGE_SCROLL_DELAY_MS = 300;

const ICON = { size: 20, color: '#FF6B6B' } as const;

export function SettingsScreen() {
  const navigate = useNavigate();
  const user = useAuthStore((state) => state.user);
  const [params] = useSearchParams();
  const openStorageDropdown = params.get('openStorageDropdown') === 'true';
  const appVersion = useAppVersion('settings');
  const [logoutConfirmOpen, setLogoutConfirmOpen] = useState(false);

  // Give the expanded section time to lay out before bringing it to the middle of the view.
  useEffect(() => {
    if (!openStorageDropdown) return;
    const timer = setTimeout(() => {
      document.getElementById(STORAGE_SECTION_ID)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    }, STORAGE_SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [openStorageDropdown]);

  const title = user?.name || user?.email || 'Account';
  const rows = [
    { icon: <HelpCircle {...ICON} />, title: 'FAQs', subtitle: 'Frequently Asked Questions', to: '/faqs' },
    { icon: <Shield {...ICON} />, title: 'Privacy Policy', subtitle: 'Our privacy practices', to: '/privacy-policy' },
    { icon: <FileText {...ICON} />, title: 'Terms of Service', subtitle: 'Terms and conditions', to: '/terms-of-service' },
    { icon: <Mail {...ICON} />, title: 'Contact Us', subtitle: 'Get in touch with our team', to: '/contact-us' },
  ];

  return (
    // The header stays while the rows scroll beneath it, as on the other screens with a header.
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader title="Settings" size={28} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[576px] flex-col gap-4 pt-4 pb-12">
          <button
            type="button"
            onClick={() => void navigate('/account')}
            className="flex w-full items-center gap-3 rounded-2xl border border-app-border bg-app-card p-4 text-left hover:bg-app-hover"
          >
            <span className="flex h-12 w-12 shrink-0 items-center justify-center overflow-hidden rounded-full bg-[#E8EAF6]">
              {user?.profile_pic_url ? (
                <img src={user.profile_pic_url} alt="" className="h-full w-full object-cover" />
              ) : (
                <span className="text-lg font-bold text-[#3F51B5]">{avatarInitial(user)}</span>
              )}
            </span>
            {/* The name and address wrap rather than being cut: a long one is read whole. */}
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="text-lg font-semibold wrap-anywhere">{title}</span>
              {user?.name && user.email && <span className="text-sm break-all text-app-text-secondary">{user.email}</span>}
            </span>
            <ChevronRight size={20} className="shrink-0 text-app-text-muted" aria-hidden="true" />
          </button>

          <StorageSettingsSection defaultOpen={openStorageDropdown} />

          {rows.map((row) => (
            <SettingsRow key={row.to} icon={row.icon} title={row.title} subtitle={row.subtitle} onClick={() => void navigate(row.to)} />
          ))}
          <SettingsRow
            icon={<LogOut {...ICON} />}
            title="Log Out"
            titleClassName="text-app-primary"
            subtitle="Sign out of your account"
            onClick={() => setLogoutConfirmOpen(true)}
          />

          <footer className="flex flex-col items-center gap-1 py-2">
            <button type="button" onClick={() => void navigate('/about')} className="text-sm font-semibold text-app-primary hover:underline">
              About Zorpavello
            </button>
            <p className="text-xs text-app-text-muted">Version {appVersion}</p>
          </footer>
        </div>
      </div>

      {logoutConfirmOpen && <LogOutConfirmDialog area="settings" onClose={() => setLogoutConfirmOpen(false)} />}
    </div>
  );
}
