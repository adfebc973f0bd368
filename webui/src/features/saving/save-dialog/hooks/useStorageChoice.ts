import { useEffect, useRef, useState } from 'react';
import { queryClient } from '../../../../shared/session/queryClient';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { isOrganizationMember } from '../../../../shared/session/types';
import { openUrl } from '../../../../shared/native/opener';
import { getCurrentWindow } from '../../../../shared/native/window';
import type { UnlistenFn } from '../../../../shared/native/core';
import { authorizeGoogleDrive } from '../../../drives/api/authorizeGoogleDrive';
import { authorizeOneDrive } from '../../../drives/api/authorizeOneDrive';
import { driveConnectionsQueryOptions } from '../../../drives/api/fetchDriveConnections';
import { fetchRecordingPolicy, type RecordingPolicy } from '../../../drives/api/fetchRecordingPolicy';
import { loggableError } from '../../../library/recordings/utils/loggableError';
import { policyRequiresCloud } from '../../saving/resolveSaveDestination';
import type { SaveDestination } from '../../saving/saveDestination';
import { useStoragePreferenceStore } from '../../saving/stores/useStoragePreferenceStore';

export type DriveProvider = 'onedrive' | 'drive';

export const providerLabel = (provider: DriveProvider) => (provider === 'onedrive' ? 'OneDrive' : 'Google Drive');

// Asked anew at each open and each return from the browser: a drive counts as connected for this
// save only once this dialog has heard so (a failed check leaves it unconnected). The answer
// goes into the cache, so the screens that show it follow a connection made here.
const fetchConnections = () => queryClient.fetchQuery(driveConnectionsQueryOptions());

// The service hands over the provider's sign-in page; only a web address goes to the browser.
function webAddress(url: unknown): string {
  const text = typeof url === 'string' ? url : '';
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    throw new Error('the service sent no authorisation address');
  }
  if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') throw new Error('the authorisation address is not a web address');
  return parsed.href;
}

/** Where this one save goes, and the drive connections behind the choice. */
export function useStorageChoice() {
  const user = useAuthStore((state) => state.user);
  const organization = isOrganizationMember(user);
  const [destination, setDestination] = useState<SaveDestination>(() => useStoragePreferenceStore.getState().preference);
  const [policy, setPolicy] = useState<RecordingPolicy | null>(null);
  const [connected, setConnected] = useState({ onedrive: false, drive: false });
  const [notConnected, setNotConnected] = useState<DriveProvider | null>(null);
  const [connecting, setConnecting] = useState<DriveProvider | null>(null);
  const [connectFailed, setConnectFailed] = useState<string | null>(null);
  const stopListening = useRef<UnlistenFn | null>(null);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
      stopListening.current?.();
      stopListening.current = null;
    };
  }, []);

  useEffect(() => {
    let current = true;
    if (organization) {
      fetchRecordingPolicy()
        .then((answer) => {
          if (!current) return;
          setPolicy(answer);
          if (policyRequiresCloud(answer)) setDestination(answer.mobile_provider as SaveDestination);
        })
        .catch((error) => console.warn('[save] enterprise policy check failed:', loggableError(error)));
    } else {
      fetchConnections()
        .then((answer) => current && setConnected(answer))
        .catch((error) => console.warn('[save] storage connection check failed:', loggableError(error)));
    }
    return () => {
      current = false;
    };
  }, [organization]);

  const choose = (option: SaveDestination) => {
    if (option === 'onedrive' || option === 'drive') {
      if (!connected[option]) {
        setNotConnected(option);
        return;
      }
    }
    setDestination(option);
  };

  const stop = () => {
    stopListening.current?.();
    stopListening.current = null;
  };

  const connect = async (provider: DriveProvider) => {
    setConnecting(provider);
    try {
      const answer = provider === 'drive' ? await authorizeGoogleDrive() : await authorizeOneDrive();
      await openUrl(webAddress(answer?.authorization_url));
    } catch (error) {
      console.error(`[save] failed to start ${provider} connect:`, loggableError(error));
      if (!open.current) return;
      setConnectFailed(providerLabel(provider));
      setConnecting(null);
      return;
    }
    if (!open.current) return;
    stop();
    const unlisten = await getCurrentWindow().onFocusChanged((focused) => {
      if (!focused) return;
      fetchConnections()
        .then((answer) => {
          if (!open.current) return;
          setConnected(answer);
          if (!answer[provider]) return;
          setDestination(provider);
          setConnecting(null);
          stop();
        })
        .catch((error) => console.warn('[save] storage connection re-check failed:', loggableError(error)));
    });
    // The dialog may have closed while the listener was being set up.
    if (open.current) stopListening.current = unlisten;
    else unlisten();
  };

  return {
    organization,
    policy,
    destination,
    connected,
    connecting,
    choose,
    notConnected,
    closeNotConnected: () => setNotConnected(null),
    connect: (provider: DriveProvider) => {
      setNotConnected(null);
      connect(provider).catch((error) => console.error(`[save] failed to start ${provider} connect:`, loggableError(error)));
    },
    connectFailed,
    closeConnectFailed: () => setConnectFailed(null),
  };
}
