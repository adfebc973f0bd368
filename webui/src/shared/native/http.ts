// fetch() through the shell's HTTP client, bounded natively by the web-request allow-list.
// Answers a standard Response whose body streams from the shell; rejects with the shell's error
// text when no answer comes. A form, a blob or a large byte body goes to the shell in pieces
// while it is being sent, so the page never holds a second copy of it; a file on disk goes by
// its path, read by the shell as it sends, so the page never holds the file at all.
import { invoke } from './core';
import { headerArgs } from './bytes';
import { encodeMultipart, FileOnDisk, MultipartForm, type Segment, type StreamedBody } from './multipart';

interface ResponseHead {
  status: number;
  status_text: string;
  url: string;
  headers: [string, string][];
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

/** Size of the pieces a streamed body is handed over in. */
export const BODY_PIECE_BYTES = 4 * 1024 * 1024;

export { FileOnDisk, MultipartForm };

export type ShellRequestInit = Omit<RequestInit, 'body'> & { body?: BodyInit | MultipartForm | FileOnDisk | null };

// The body when it is one the shell should take in pieces or from disk; null for small or text bodies.
function streamedBody(body: ShellRequestInit['body']): StreamedBody | null {
  if (body instanceof FileOnDisk) return { length: body.length ?? null, contentType: null, segments: [body] };
  if (body instanceof MultipartForm) return encodeMultipart(body);
  if (typeof FormData !== 'undefined' && body instanceof FormData) return encodeMultipart(MultipartForm.from(body));
  if (body instanceof Blob) return { length: body.size, contentType: body.type || null, segments: [body] };
  const bytes = ArrayBuffer.isView(body)
    ? new Uint8Array(body.buffer, body.byteOffset, body.byteLength)
    : body instanceof ArrayBuffer
      ? new Uint8Array(body)
      : null;
  if (bytes && bytes.byteLength > BODY_PIECE_BYTES) return { length: bytes.byteLength, contentType: null, segments: [bytes] };
  return null;
}

type BodyPart = { bytes: number } | { path: string; offset: number; length?: number };

// A body with files on disk: its own bytes travel with the call, each file as a part named by
// its path that the shell reads while it sends.
async function bodyParts(segments: Segment[]): Promise<{ inline: Uint8Array; parts: BodyPart[] }> {
  const held: Uint8Array[] = [];
  const parts: BodyPart[] = [];
  for (const segment of segments) {
    if (segment instanceof FileOnDisk) {
      parts.push({ path: segment.path, offset: segment.offset, ...(segment.length !== undefined ? { length: segment.length } : {}) });
      continue;
    }
    const bytes = segment instanceof Blob ? new Uint8Array(await segment.arrayBuffer()) : segment;
    held.push(bytes);
    parts.push({ bytes: bytes.byteLength });
  }
  const inline = new Uint8Array(held.reduce((n, b) => n + b.byteLength, 0));
  let at = 0;
  for (const bytes of held) {
    inline.set(bytes, at);
    at += bytes.byteLength;
  }
  return { inline, parts };
}

// Pieces of at most BODY_PIECE_BYTES; small segments share a piece, bytes are cut without a copy.
async function* piecesOf(segments: (Uint8Array | Blob)[]): AsyncGenerator<Uint8Array<ArrayBuffer>> {
  let pending: Uint8Array[] = [];
  let pendingBytes = 0;
  const take = (): Uint8Array<ArrayBuffer> => {
    const piece = new Uint8Array(pendingBytes);
    let at = 0;
    for (const p of pending) {
      piece.set(p, at);
      at += p.byteLength;
    }
    pending = [];
    pendingBytes = 0;
    return piece;
  };
  for (const segment of segments) {
    const size = segment instanceof Blob ? segment.size : segment.byteLength;
    for (let at = 0; at < size; ) {
      const count = Math.min(BODY_PIECE_BYTES - pendingBytes, size - at);
      const part =
        segment instanceof Blob
          ? new Uint8Array(await segment.slice(at, at + count).arrayBuffer())
          : segment.subarray(at, at + count);
      at += count;
      if (pendingBytes === 0 && count === BODY_PIECE_BYTES) {
        // A whole piece goes as it is; the bridge copies it into its own request.
        yield part as Uint8Array<ArrayBuffer>;
        continue;
      }
      pending.push(part);
      pendingBytes += count;
      if (pendingBytes === BODY_PIECE_BYTES) yield take();
    }
  }
  if (pendingBytes > 0) yield take();
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The request was aborted.', 'AbortError');
}

function closeRequest(rid: number): void {
  invoke('resources.close', { rid }).catch(() => {});
}

export async function fetch(input: string | URL | Request, init?: ShellRequestInit): Promise<Response> {
  const { body: givenBody, ...rest } = init ?? {};
  const streamed = streamedBody(givenBody);
  // Request reads the method, address and headers; a text body it turns into bytes and a
  // content type the way the browser would.
  const request = new Request(input, { ...rest, body: streamed ? null : (givenBody as BodyInit | null | undefined) });
  const signal = init?.signal ?? request.signal;
  if (signal?.aborted) throw abortError(signal);

  const hasBody = request.method !== 'GET' && request.method !== 'HEAD' && (streamed !== null || request.body !== null);
  const fromDisk = hasBody && streamed?.segments.some((s) => s instanceof FileOnDisk) ? await bodyParts(streamed.segments) : null;
  const pumped = hasBody && !fromDisk ? streamed : null;
  const body = fromDisk ? fromDisk.inline : hasBody && !streamed ? new Uint8Array(await request.arrayBuffer()) : new Uint8Array();
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));
  if (hasBody && streamed?.contentType && !request.headers.has('content-type')) {
    headers.push(['content-type', streamed.contentType]);
  }

  const rid = await invoke<number>('http.fetch', body, {
    headers: headerArgs({
      method: request.method,
      url: request.url,
      headers,
      has_body: hasBody,
      ...(fromDisk ? { body_parts: fromDisk.parts } : pumped ? { body_length: pumped.length } : {}),
    }),
  });

  const cancel = () => {
    invoke('http.fetch_cancel', { rid }).catch(() => {});
  };
  // An abort that came while the request was being made ends it before anything is sent.
  if (signal?.aborted) {
    cancel();
    closeRequest(rid);
    throw abortError(signal);
  }
  signal?.addEventListener('abort', cancel, { once: true });

  let pumpError: { error: unknown } | null = null;
  const sending = invoke<ResponseHead>('http.fetch_send', { rid });
  if (pumped) {
    void (async () => {
      try {
        for await (const piece of piecesOf(pumped.segments as (Uint8Array | Blob)[])) {
          if (signal?.aborted) return;
          const wanted = await invoke<boolean>('http.fetch_write_body', piece, { headers: headerArgs({ rid }) });
          if (!wanted) return;
        }
      } catch (error) {
        // A part that cannot be read leaves the body short: the request must not go on.
        pumpError = { error };
        cancel();
      }
    })();
  }

  let head: ResponseHead;
  try {
    head = await sending;
  } catch (error) {
    closeRequest(rid);
    if (signal?.aborted) throw abortError(signal);
    if (pumpError) throw (pumpError as { error: unknown }).error;
    throw error;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }

  let finished = false;
  const cancelBody = () => {
    if (finished) return;
    finished = true;
    invoke('http.fetch_cancel_body', { rid })
      .catch(() => {})
      .finally(() => closeRequest(rid));
  };
  const stream = NULL_BODY_STATUS.has(head.status)
    ? null
    : new ReadableStream<Uint8Array>({
        async pull(controller) {
          if (signal?.aborted) {
            cancelBody();
            controller.error(abortError(signal));
            return;
          }
          try {
            // Bytes as they arrived; none once the body is all here.
            const chunk = await invoke<Uint8Array>('http.fetch_read_body', { rid });
            if (chunk.byteLength > 0) controller.enqueue(chunk);
            else {
              finished = true;
              closeRequest(rid);
              controller.close();
            }
          } catch (error) {
            finished = true;
            closeRequest(rid);
            controller.error(error);
          }
        },
        cancel: cancelBody,
      });
  if (!stream) closeRequest(rid);
  signal?.addEventListener('abort', cancelBody, { once: true });

  const response = new Response(stream, {
    status: head.status,
    statusText: head.status_text,
    headers: head.headers,
  });
  Object.defineProperty(response, 'url', { value: head.url });
  return response;
}
