import * as v from 'valibot';
import { field, texts } from '../../../../shared/session/utils/readAnswer';

/** A recording's link as the service returns it. */
export interface ShareInfo {
  share_url?: string | null;
  deeplink_url?: string | null;
  is_public?: boolean;
  allowed_emails?: string[] | null;
}

/** What create answers; only the two links are read. */
export type ShareLink = Pick<ShareInfo, 'share_url' | 'deeplink_url'>;

const link = field(v.nullable(v.string()));

export const shareInfoSchema = v.object({
  share_url: link,
  deeplink_url: link,
  is_public: field(v.boolean()),
  // Each address once: the dialog lists them by address.
  allowed_emails: field(v.nullable(v.pipe(texts, v.transform((emails) => [...new Set(emails)])))),
});

/** A create answer that is not an object holds no link. */
export const shareLinkSchema = v.fallback(v.object({ share_url: link, deeplink_url: link }), () => ({}));

export const DEFAULT_SHARE_HOURS = 24;

/** The link handed out: `share_url`, or the app's own link when that is empty. */
export function shownLink(answer: ShareLink | null | undefined): string | null {
  return answer?.share_url || answer?.deeplink_url || null;
}
