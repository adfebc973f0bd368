import { apiBaseUrl } from '../../../../shared/config';
import { MultipartForm, fetch as shellFetch } from '../../../../shared/native/http';
import type { FileData } from '../../../../shared/native/multipart';
import { bearerHeaders } from './bearerHeaders';
import { ServiceRefusalError } from './serviceRefusalError';
import { parseOrNull } from './uploadRecordingToCloud';
import { servicePath } from '../../../../shared/session/api/servicePath';

export interface AttachmentUpload {
  recordingId: string;
  bytes: FileData;
  fileName: string;
  contentType: string;
  timestampSec?: number;
}

export async function uploadAttachment(upload: AttachmentUpload): Promise<void> {
  const form = new MultipartForm();
  form.append('timestamp_sec', String(upload.timestampSec ?? 0));
  form.appendFile('file', upload.bytes, upload.fileName, upload.contentType || 'application/octet-stream');
  const response = await shellFetch(`${apiBaseUrl}${servicePath`/database/recording/${upload.recordingId}/attachments`}`, {
    method: 'POST',
    headers: bearerHeaders(),
    body: form,
  });
  if (!response.ok) throw new ServiceRefusalError(response.status, parseOrNull(await response.text()));
}
