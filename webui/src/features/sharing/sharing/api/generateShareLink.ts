import { apiClient } from '../../../../shared/session/api/apiClient';
import { readAnswer } from '../../../../shared/session/utils/readAnswer';
import { DEFAULT_SHARE_HOURS, shareLinkSchema, type ShareLink } from './shareInfo';

export interface ShareOptions {
  allowedEmails?: readonly string[];
  regenerate?: boolean;
  expiresInHours?: number;
}

/** A link to a recording the service holds; public exactly when no addresses are sent. */
export async function generateShareLink(recordingId: string, options: ShareOptions = {}): Promise<ShareLink> {
  const body: Record<string, unknown> = {
    recording_id: recordingId,
    expires_in_hours: options.expiresInHours ?? DEFAULT_SHARE_HOURS,
  };
  if (options.allowedEmails && options.allowedEmails.length > 0) body.allowed_emails = options.allowedEmails;
  if (options.regenerate) body.regenerate = true;
  const response = await apiClient.post('/sharing/generate', body);
  return readAnswer(shareLinkSchema, response.data);
}
