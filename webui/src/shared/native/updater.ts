// Updates of the program (main window only). An update installs only when its signature checks
// out against the key the program was built with.
import { invoke, listen, Resource } from './core';

export const UPDATE_PROGRESS_EVENT = 'updater://download-progress';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface Offer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export class Update extends Resource {
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;
  constructor(offer: Offer) {
    super(offer.rid);
    this.version = offer.version;
    this.currentVersion = offer.currentVersion;
    this.date = offer.date;
    this.body = offer.body;
  }
  download(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.withProgress('updater.download', onEvent);
  }
  install(): Promise<void> {
    return invoke('updater.install', { rid: this.rid });
  }
  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.withProgress('updater.download_and_install', onEvent);
  }
  private async withProgress(cmd: string, onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const unlisten = onEvent
      ? await listen<DownloadEvent & { rid: number }>(UPDATE_PROGRESS_EVENT, ({ payload }) => {
          if (payload.rid === this.rid) onEvent(payload);
        })
      : undefined;
    try {
      await invoke(cmd, { rid: this.rid });
    } finally {
      unlisten?.();
    }
  }
}

// Resolves with the offered update, or null when this version is the latest.
export async function check(): Promise<Update | null> {
  const offer = await invoke<Offer | null>('updater.check');
  return offer ? new Update(offer) : null;
}
