import { readPayload } from '../../../../shared/session/utils/readAnswer';
import { MultipartForm } from '../../../../shared/native/http';
import type { FileData } from '../../../../shared/native/multipart';
import type { TranscriptEntry } from '../../../library/records/records';
import { postServiceForm } from '../../../library/recordings/api/postServiceForm';
import { DEFAULT_SHARE_HOURS, shareLinkSchema, type ShareLink } from './shareInfo';

export interface UploadAndShareInput {
  recordingId: string;
  /** The audio: a file on disk goes by its path, read by the shell as it sends. */
  audioBytes: FileData;
  audioFileName: string;
  title: string;
  durationSeconds: number;
  segments?: readonly TranscriptEntry[] | null;
  summary?: string | null;
  actionItems?: readonly string[] | null;
  summaryEn?: string | null;
  actionItemsEn?: readonly string[] | null;
  originalLanguage?: string | null;
  allowedEmails?: readonly string[];
  regenerate?: boolean;
  expiresInHours?: number;
}

const filled = <T,>(list: readonly T[] | null | undefined): list is readonly T[] => Array.isArray(list) && list.length > 0;

function transcriptText(input: UploadAndShareInput): string | null {
  const summary = typeof input.summary === 'string' ? input.summary.trim() : '';
  if (!filled(input.segments) && summary === '' && !filled(input.actionItems)) return null;
  const out: Record<string, unknown> = {};
  if (input.segments) out.segments = input.segments;
  if (summary !== '') out.summary = summary;
  if (filled(input.actionItems)) out.action_items = input.actionItems;
  if (input.summaryEn) out.summary_en = input.summaryEn;
  if (filled(input.actionItemsEn)) out.action_items_en = input.actionItemsEn;
  if (input.originalLanguage) out.original_language = input.originalLanguage;
  return JSON.stringify(out);
}

/** Uploads a recording kept on this computer with its transcript, and links to the copy. */
export async function uploadAndShare(input: UploadAndShareInput): Promise<ShareLink> {
  const form = new MultipartForm();
  form.appendFile('recording_file', input.audioBytes, input.audioFileName, 'audio/wav');
  const transcript = transcriptText(input);
  if (transcript !== null) form.append('transcript_text', transcript);
  form.append('title', input.title);
  form.append('duration', String(input.durationSeconds));
  form.append('expires_in_hours', String(input.expiresInHours ?? DEFAULT_SHARE_HOURS));
  form.append('recording_id', input.recordingId);
  if (input.regenerate) form.append('regenerate', 'true');
  for (const email of input.allowedEmails ?? []) form.append('allowed_emails', email);

  // A refusal is a service error like any other; `errorText` words it.
  const answer = await postServiceForm('/sharing/upload-and-share', form, { refusedText: 'Failed to upload and share the recording.' });
  return readPayload(shareLinkSchema, answer);
}
