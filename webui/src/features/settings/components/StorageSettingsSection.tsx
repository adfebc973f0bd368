import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { ChevronDown, ChevronUp, Cloud, CloudOff, Database, HardDrive, Info } from 'react-feather';
import { authorizeGoogleDrive } from '../../drives/api/authorizeGoogleDrive';
import { authorizeOneDrive } from '../../drives/api/authorizeOneDrive';
import { disconnectGoogleDrive } from '../../drives/api/disconnectGoogleDrive';
import { disconnectOneDrive } from '../../drives/api/disconnectOneDrive';
import { useStorageStatus } from '../../drives/hooks/useStorageStatus';
import type { SaveDestination } from '../../saving/saving/saveDestination';
import { useStoragePreferenceStore } from '../../saving/saving/stores/useStoragePreferenceStore';
import { openUrl } from '../../../shared/native/opener';
import { AlertDialog } from '../../../shared/kit/AlertDialog';
import { ConnectionFailedNotice } from '../../saving/save-dialog/components/ConnectionFailedNotice';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { isOrganizationAdmin, isOrganizationMember } from '../../../shared/session/types';
import { webDashboardUrl } from '../../../shared/session/utils/errorTexts';
import { GoogleDriveIcon } from '../../../shared/kit/icons';
import { S3Icon } from './storageIcons';
import { StorageOption } from './StorageOption';
import { loggableError } from '../../../shared/kit/loggableError';

type Drive = 'drive' | 'onedrive';

const DRIVE_NAMES: Record<Drive, string> = { drive: 'Google Drive', onedrive: 'OneDrive' };
export const STORAGE_SECTION_ID = 'organization-storage-section';

function preferenceName(preference: SaveDestination): string {
  if (preference === 'local') return 'Local Device';
  if (preference === 'drive') return 'Google Drive';
  return 'OneDrive';
}

function setPreference(destination: SaveDestination): void {
  // A failed write leaves the store on its old value, so the screen keeps showing that.
  useStoragePreferenceStore
    .getState()
    .setPreference(destination)
    .catch((error: unknown) => console.warn('[settings] failed to store the save destination:', loggableError(error)));
}

export function StorageSettingsSection({ defaultOpen = false }: { defaultOpen?: boolean }) {
  const user = useAuthStore((state) => state.user);
  const member = isOrganizationMember(user);
  const admin = isOrganizationAdmin(user);
  const preference = useStoragePreferenceStore((state) => state.preference);

  // Read once, when the section mounts.
  const [listExpanded, setListExpanded] = useState(defaultOpen);
  const [infoOpen, setInfoOpen] = useState(false);
  const { status, reload: refreshStorageStatus } = useStorageStatus(member, '[settings] storage status failed (non-fatal):');
  const { googleConnected, oneDriveConnected, s3Connected, managedStorage, requiresOwnS3 } = status;
  const [connectingDrive, setConnectingDrive] = useState<Drive | null>(null);
  const [disconnectingDrive, setDisconnectingDrive] = useState<Drive | null>(null);
  const [disconnectTarget, setDisconnectTarget] = useState<Drive | null>(null);
  // Said as the save dialog says it, rather than the row falling back without a word.
  const [connectFailed, setConnectFailed] = useState<Drive | null>(null);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const connected = (drive: Drive) => (drive === 'drive' ? googleConnected : oneDriveConnected);

  const connectDrive = async (drive: Drive) => {
    if (connected(drive)) {
      setPreference(drive);
      return;
    }
    setConnectingDrive(drive);
    try {
      const { authorization_url } = await (drive === 'drive' ? authorizeGoogleDrive() : authorizeOneDrive());
      await openUrl(authorization_url);
    } catch (error) {
      console.warn(`[settings] failed to start ${drive} connect:`, loggableError(error));
      if (mounted.current) setConnectFailed(drive);
    } finally {
      if (mounted.current) setConnectingDrive(null);
    }
  };

  const disconnectDrive = async (drive: Drive) => {
    setDisconnectTarget(null);
    setDisconnectingDrive(drive);
    try {
      await (drive === 'drive' ? disconnectGoogleDrive() : disconnectOneDrive());
    } catch (error) {
      console.warn(`[settings] failed to disconnect ${drive}:`, loggableError(error));
      if (mounted.current) setDisconnectingDrive(null);
      return;
    }
    await refreshStorageStatus();
    if (useStoragePreferenceStore.getState().preference === drive) setPreference('local');
    if (mounted.current) setDisconnectingDrive(null);
  };

  const toggleList = () => {
    const opening = !listExpanded;
    setListExpanded(opening);
    if (opening && member) void refreshStorageStatus();
  };

  const toggleInfo = (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    setInfoOpen((open) => !open);
  };

  const openConsole = (event: MouseEvent) => {
    event.stopPropagation();
    setInfoOpen(false);
    const token = useAuthStore.getState().token;
    if (!token) return;
    // The address carries the session token: log the failure, never the address.
    openUrl(webDashboardUrl(token)).catch((error: unknown) => console.warn('[settings] could not open the web dashboard:', loggableError(error)));
  };

  const noStorage = member && !managedStorage && !googleConnected && !oneDriveConnected && !s3Connected;
  const subtitle = member
    ? managedStorage
      ? 'Connected: TavikDrive'
      : googleConnected
        ? 'Connected: Google Drive'
        : oneDriveConnected
          ? 'Connected: OneDrive'
          : s3Connected
            ? 'Connected: S3'
            : 'Not connected'
    : `Default : ${preferenceName(preference)}`;

  const driveStatus = (drive: Drive) => (connectingDrive === drive ? 'Connecting…' : connected(drive) ? 'Connected' : 'Not Connected');
  const busy = (drive: Drive) => connectingDrive === drive || disconnectingDrive === drive;

  return (
    <div id={STORAGE_SECTION_ID} className="relative rounded-2xl border border-app-border bg-app-card">
      {/* A press anywhere on the head opens the list; for the keyboard the title is the toggle,
          with the info button beside it rather than inside it. */}
      <div onClick={toggleList} className="flex w-full cursor-pointer items-center gap-3 p-4 text-left">
        <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl bg-[#FFF0F0]">
          <Database size={22} color="#FF6B6B" aria-hidden="true" />
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="flex items-center gap-1.5 text-lg font-semibold">
            <button
              type="button"
              aria-expanded={listExpanded}
              aria-describedby="storage-section-subtitle"
              onClick={(event) => {
                event.stopPropagation();
                toggleList();
              }}
              className="text-left"
            >
              {member ? 'Organization Storage' : 'Storage Location'}
            </button>
            {member && (
              <button
                type="button"
                aria-label="About organization storage"
                aria-expanded={infoOpen}
                onClick={toggleInfo}
                className="rounded-full p-0.5 hover:bg-app-hover"
              >
                <Info size={16} color="#4e565f" aria-hidden="true" />
              </button>
            )}
          </span>
          <span id="storage-section-subtitle" className="text-sm text-app-text-secondary">
            {subtitle}
          </span>
        </span>
        {listExpanded ? <ChevronUp size={20} aria-hidden="true" /> : <ChevronDown size={20} aria-hidden="true" />}
      </div>

      {member && infoOpen && (
        <div
          role="note"
          onClick={() => setInfoOpen(false)}
          className="absolute top-full right-0 z-10 mt-1 w-72 rounded-xl bg-app-bg p-3 text-sm text-app-text shadow-lg"
        >
          {managedStorage ? (
            "Every member's recordings are stored securely on our infrastructure — there is nothing to set up."
          ) : admin ? (
            <>
              Manage your organization's storage from the{' '}
              <button type="button" onClick={openConsole} className="text-app-primary underline">
                Enterprise Console
              </button>
              .
            </>
          ) : (
            'Contact your enterprise admin to manage storage.'
          )}
        </div>
      )}

      {listExpanded && (
        <div role="group" aria-label="Storage options" className="flex flex-col gap-1 border-t border-app-border p-3">
          {(!member || googleConnected) && (
            <StorageOption
              iconBg="#4285F415"
              icon={<GoogleDriveIcon />}
              title="Google Drive"
              status={driveStatus('drive')}
              connected={googleConnected}
              active={!member && preference === 'drive'}
              busy={busy('drive')}
              disabled={member}
              showDisconnect={googleConnected && !member}
              onClick={() => void connectDrive('drive')}
              onDisconnect={() => setDisconnectTarget('drive')}
            />
          )}
          {(!member || oneDriveConnected) && (
            <StorageOption
              iconBg="#0078D415"
              icon={<Cloud size={20} color="#0078D4" />}
              title="OneDrive"
              status={driveStatus('onedrive')}
              connected={oneDriveConnected}
              active={!member && preference === 'onedrive'}
              busy={busy('onedrive')}
              disabled={member}
              showDisconnect={oneDriveConnected && !member}
              onClick={() => void connectDrive('onedrive')}
              onDisconnect={() => setDisconnectTarget('onedrive')}
            />
          )}
          {(!member || noStorage) && (
            <StorageOption
              iconBg="#FFF0F0"
              icon={<HardDrive size={20} color="#FF6B6B" />}
              title="Local Device"
              status="Save to this device"
              connected={false}
              active={preference === 'local'}
              onClick={() => setPreference('local')}
            />
          )}
          {member && managedStorage && (
            <StorageOption iconBg="#FFF0F0" icon={<Database size={20} color="#FF6B6B" />} title="TavikDrive" status="Connected" connected disabled />
          )}
          {member && !managedStorage && requiresOwnS3 && s3Connected && (
            <StorageOption iconBg="#FF990015" icon={<S3Icon />} title="S3" status="Connected" connected disabled />
          )}
          {noStorage && (
            <StorageOption
              iconBg="#FFF0F0"
              icon={<CloudOff size={20} color="#666" />}
              title="No storage connected"
              status={admin ? 'Connect storage from the web dashboard' : 'Your admin has not connected storage yet'}
              connected={false}
              disabled
            />
          )}
        </div>
      )}

      {connectFailed && <ConnectionFailedNotice providerLabel={DRIVE_NAMES[connectFailed]} onClose={() => setConnectFailed(null)} />}
      {disconnectTarget && (
        <AlertDialog
          type="warning"
          title={`Disconnect ${DRIVE_NAMES[disconnectTarget]}?`}
          message={`This will remove your ${DRIVE_NAMES[disconnectTarget]} integration. Recordings currently stored there will no longer sync, and your storage preference will revert to local device.`}
          buttons={[
            { label: 'Cancel', style: 'secondary', onClick: () => setDisconnectTarget(null) },
            { label: 'Disconnect', style: 'danger', onClick: () => void disconnectDrive(disconnectTarget) },
          ]}
          onClose={() => setDisconnectTarget(null)}
        />
      )}
    </div>
  );
}
