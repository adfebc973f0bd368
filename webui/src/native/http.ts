// fetch() through the shell's HTTP client, bounded natively by the web-request allow-list.
// Answers a standard Response whose body streams from the shell; rejects with the shell's error
// text when no answer comes.
import { invoke } from './core';
import { fromBase64, headerArgs } from './bytes';

interface ResponseHead {
  status: number;
  status_text: string;
  url: string;
  headers: [string, string][];
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The request was aborted.', 'AbortError');
}

export async function fetch(input: string | URL | Request, init?: RequestInit): Promise<Response> {
  const request = new Request(input, init);
  const signal = init?.signal ?? request.signal;
  if (signal?.aborted) throw abortError(signal);

  // Request turns strings, forms and blobs into bytes and sets the content type (with the
  // multipart boundary) the way the browser would.
  const hasBody = request.method !== 'GET' && request.method !== 'HEAD' && request.body !== null;
  const body = hasBody ? new Uint8Array(await request.arrayBuffer()) : new Uint8Array();
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));

  const rid = await invoke<number>('http.fetch', body, {
    headers: headerArgs({ method: request.method, url: request.url, headers, has_body: hasBody }),
  });

  const cancel = () => {
    invoke('http.fetch_cancel', { rid }).catch(() => {});
  };
  signal?.addEventListener('abort', cancel, { once: true });

  let head: ResponseHead;
  try {
    head = await invoke<ResponseHead>('http.fetch_send', { rid });
  } catch (error) {
    if (signal?.aborted) throw abortError(signal);
    throw error;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }

  let finished = false;
  const cancelBody = () => {
    if (finished) return;
    finished = true;
    invoke('http.fetch_cancel_body', { rid }).catch(() => {});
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
            const [chunk, done] = await invoke<[string, boolean]>('http.fetch_read_body', { rid });
            if (chunk.length > 0) controller.enqueue(fromBase64(chunk));
            if (done) {
              finished = true;
              controller.close();
            }
          } catch (error) {
            finished = true;
            controller.error(error);
          }
        },
        cancel: cancelBody,
      });
  signal?.addEventListener('abort', cancelBody, { once: true });

  const response = new Response(stream, {
    status: head.status,
    statusText: head.status_text,
    headers: head.headers,
  });
  Object.defineProperty(response, 'url', { value: head.url });
  return response;
}
