import type { RecordingAttachment } from '../../recordings/api/fetchAttachments';

export const isImageAttachment = (attachment: RecordingAttachment) =>
  typeof attachment.content_type === 'string' && attachment.content_type.startsWith('image/');

export function attachmentLabel(attachment: RecordingAttachment): string {
  if (typeof attachment.file_name === 'string' && attachment.file_name !== '') return attachment.file_name;
  const type = typeof attachment.content_type === 'string' ? attachment.content_type : '';
  if (type.startsWith('image/')) return 'Image';
  if (type.includes('pdf')) return 'PDF';
  return 'File';
}
