/** "." and "..": a path resolves them away, however they are spelled or encoded. */
export const isDotSegment = (value: string) => value === '.' || value === '..';

/** An id that no single path segment can carry: it would name the collection or the folder above. */
export class InvalidPathSegmentError extends Error {
  constructor() {
    super('This item has an id that cannot be used in a request.');
    this.name = 'InvalidPathSegmentError';
  }
}

/** One value as one encoded path segment; "", "." and ".." are refused. */
export function pathSegment(value: string | number): string {
  const text = String(value);
  if (text === '' || isDotSegment(text)) throw new InvalidPathSegmentError();
  return encodeURIComponent(text);
}

/**
 * A service path with every interpolated value (an id, a job id, a token from the service or a
 * link) as one segment of its own: `servicePath`/database/recording/${id}/attachments``. A value
 * can neither add segments nor climb out of the one it stands in.
 */
export function servicePath(parts: TemplateStringsArray, ...values: (string | number)[]): string {
  return parts.reduce((path, part, index) => path + pathSegment(values[index - 1]) + part);
}
