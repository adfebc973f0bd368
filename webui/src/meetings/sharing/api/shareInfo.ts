/** A recording's link as the service returns it. */
export interface ShareInfo {
  share_url?: string | null;
  deeplink_url?: string | null;
  is_public?: boolean;
  allowed_emails?: string[] | null;
}

/** What create answers; only the two links are read. */
export type ShareLink = Pick<ShareInfo, 'share_url' | 'deeplink_url'>;

export const DEFAULT_SHARE_HOURS = 24;

/** The link handed out: `share_url`, or the app's own link when that is empty. */
export function shownLink(answer: ShareLink | null | undefined): string | null {
  return answer?.share_url || answer?.deeplink_url || null;
}
