// Stands in for the shell's HTTP fetch in tests: the request goes to the page's own fetch (and so
// to MSW); a request that gets no answer rejects with a text, as the shell does.
// Not shared/native/http itself: tests mock that module with this one.
import { readFile } from '../shared/native/fs';
import { encodeMultipart, FileOnDisk, MultipartForm, type Segment } from '../shared/native/multipart';
import type { ShellRequestInit } from '../shared/native/http';

// A file part read as the shell reads it: from the fake bridge's files, refused as the shell
// refuses a range the file does not hold.
async function bytesOf(segment: Segment): Promise<Uint8Array> {
  if (segment instanceof Blob) return new Uint8Array(await segment.arrayBuffer());
  if (!(segment instanceof FileOnDisk)) return segment;
  const file = await readFile(segment.path);
  const length = segment.length ?? file.byteLength - segment.offset;
  if (segment.offset + length > file.byteLength) throw `${segment.path} is shorter than the part asked of it`;
  return file.subarray(segment.offset, segment.offset + length);
}

// Encoded as the shell would send it, in one buffer: Node's own form encoding takes seconds
// for the megabytes of an upload chunk.
async function encoded(form: MultipartForm): Promise<{ body: Uint8Array<ArrayBuffer>; contentType: string }> {
  const { contentType, segments } = encodeMultipart(form);
  const pieces = await Promise.all(segments.map(bytesOf));
  const body = new Uint8Array(pieces.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const bytes of pieces) {
    body.set(bytes, at);
    at += bytes.byteLength;
  }
  return { body, contentType: contentType! };
}

export async function shellFetchPassThrough(input: string | URL | Request, init?: ShellRequestInit): Promise<Response> {
  const given = init?.body;
  const form = given instanceof FormData ? MultipartForm.from(given) : given;
  let request: RequestInit = init as RequestInit;
  if (given instanceof FileOnDisk) request = { ...init, body: (await bytesOf(given)) as Uint8Array<ArrayBuffer> };
  if (form instanceof MultipartForm) {
    const { body, contentType } = await encoded(form);
    request = { ...init, body, headers: { ...(init?.headers as Record<string, string>), 'content-type': contentType } };
  }
  try {
    return await globalThis.fetch(input, request);
  } catch (error) {
    if (init?.signal?.aborted) throw error;
    throw 'error sending request: connection refused';
  }
}
