export const MAX_SESSION_ATTACHMENTS = 10;
export const MAX_ATTACHMENT_BYTES = 2_097_152;

export const IMAGE_TYPES: Readonly<Record<string, string>> = Object.freeze({
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
});

export const IMAGE_FILTER = { name: 'Images', extensions: Object.keys(IMAGE_TYPES) };

export function photoFileName(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/')) + 1);
  return name === '' ? 'photo.jpg' : name;
}

/** The text after the last "." (the whole name when there is none), lower-cased. */
export function photoExtension(fileName: string): string {
  return fileName.slice(fileName.lastIndexOf('.') + 1).toLowerCase();
}

export function photoContentType(fileName: string): string {
  return IMAGE_TYPES[photoExtension(fileName)] ?? 'image/jpeg';
}

export function photoTooLargeMessage(): string {
  return `Photo exceeds the ${Math.round(MAX_ATTACHMENT_BYTES / (1024 * 1024))} MB limit. Please try again.`;
}
