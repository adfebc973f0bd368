// multipart/form-data bodies, encoded as the web view encodes a FormData, whose file parts may
// be plain bytes held by reference, or files the shell reads from disk by path.

/**
 * A file (or `length` bytes of it from `offset`; to its end without a length) that the shell
 * reads from disk while it sends the request, so the page never holds it. The path must be one
 * the window may read.
 */
export class FileOnDisk {
  constructor(
    readonly path: string,
    readonly offset = 0,
    readonly length?: number,
  ) {}
}

export type FileData = Uint8Array | Blob | FileOnDisk;

export type FormPart = { name: string; value: string } | { name: string; data: FileData; fileName: string; type: string };

/**
 * A multipart/form-data body, encoded as the web view encodes a FormData, whose file parts may
 * be plain bytes: they are sent from the caller's own buffer, never copied into a Blob.
 */
export class MultipartForm {
  readonly parts: FormPart[] = [];

  append(name: string, value: string): void {
    this.parts.push({ name, value });
  }

  /** A file part named `fileName`; without `type` it has no content type of its own. */
  appendFile(name: string, data: FileData, fileName: string, type = ''): void {
    this.parts.push({ name, data, fileName, type: type || (data instanceof Blob ? data.type : '') });
  }

  static from(form: FormData): MultipartForm {
    const out = new MultipartForm();
    for (const [name, value] of form.entries()) {
      if (typeof value === 'string') out.append(name, value);
      else out.appendFile(name, value, value.name);
    }
    return out;
  }
}

// Segments of a body: bytes to send as they are, a blob to read piece by piece, or a file the
// shell reads itself.
export type Segment = FileData;

export interface StreamedBody {
  /** Null when a file on disk has no length given: the shell finds it. */
  length: number | null;
  contentType: string | null;
  segments: Segment[];
}

const encoder = new TextEncoder();

// As the HTML form encoding escapes names and file names, and normalises line breaks to CRLF.
function crlf(text: string): string {
  return text.replace(/\r\n|\r|\n/g, '\r\n');
}
function escapeName(text: string): string {
  return crlf(text).replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');
}

function randomBoundary(): string {
  const chars = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
  const random = crypto.getRandomValues(new Uint8Array(16));
  return `----WebKitFormBoundary${Array.from(random, (b) => chars[b % chars.length]).join('')}`;
}

export function encodeMultipart(form: MultipartForm, boundary = randomBoundary()): StreamedBody {
  const segments: Segment[] = [];
  let text = '';
  const flushText = () => {
    if (text) segments.push(encoder.encode(text));
    text = '';
  };
  for (const part of form.parts) {
    text += `--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(part.name)}"`;
    if ('value' in part) {
      text += `\r\n\r\n${crlf(part.value)}\r\n`;
      continue;
    }
    text += `; filename="${escapeName(part.fileName)}"\r\nContent-Type: ${part.type || 'application/octet-stream'}\r\n\r\n`;
    flushText();
    segments.push(part.data);
    text += '\r\n';
  }
  text += `--${boundary}--\r\n`;
  flushText();
  let length: number | null = 0;
  for (const s of segments) {
    const size = s instanceof FileOnDisk ? (s.length ?? null) : s instanceof Blob ? s.size : s.byteLength;
    length = length === null || size === null ? null : length + size;
  }
  return { length, contentType: `multipart/form-data; boundary=${boundary}`, segments };
}

