// Stands in for the shell's HTTP fetch in tests: the request goes to the page's own fetch (and so
// to MSW); a request that gets no answer rejects with a text, as the shell does.
// Not native/http itself: tests mock that module with this one.
import { encodeMultipart, MultipartForm } from '../../native/multipart';
import type { ShellRequestInit } from '../../native/http';

// Encoded as the shell would send it, in one buffer: Node's own form encoding takes seconds
// for the megabytes of an upload chunk.
async function encoded(form: MultipartForm): Promise<{ body: Uint8Array<ArrayBuffer>; contentType: string }> {
  const { length, contentType, segments } = encodeMultipart(form);
  const body = new Uint8Array(length);
  let at = 0;
  for (const segment of segments) {
    const bytes = segment instanceof Blob ? new Uint8Array(await segment.arrayBuffer()) : segment;
    body.set(bytes, at);
    at += bytes.byteLength;
  }
  return { body, contentType: contentType! };
}

export async function shellFetchPassThrough(input: string | URL | Request, init?: ShellRequestInit): Promise<Response> {
  const given = init?.body;
  const form = given instanceof FormData ? MultipartForm.from(given) : given;
  let request: RequestInit = init as RequestInit;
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
