// The service as tests see it: MSW on the stand-in's base URL, failing on any request a test did
// not expect, with a journal of what went out.
import { cleanup } from '@testing-library/react';
import type { RequestHandler } from 'msw';
import { setupServer } from 'msw/node';
import { requestsInFlight } from './requestsInFlight';

export const API = 'http://127.0.0.1:8787/api';

export interface SentRequest {
  method: string;
  url: URL;
  headers: Headers;
  request: Request;
}

/**
 * `always` answer in every test of the file, and also a request still on its way when its test
 * ended (a screen unmounted before its answer came): only what a test adds goes after it.
 */
export function startServiceServer(...always: RequestHandler[]) {
  const server = setupServer(...always);
  const sent: SentRequest[] = [];
  const seen = new Set<string>();
  // An interceptor below another (fetch over the socket layer) reports the same request again.
  server.events.on('request:start', ({ request, requestId }) => {
    if (seen.has(requestId)) return;
    seen.add(requestId);
    sent.push({ method: request.method, url: new URL(request.url), headers: request.headers, request: request.clone() });
  });
  const answered = requestsInFlight(server);
  beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
  afterEach(async () => {
    cleanup();
    await answered();
    server.resetHandlers();
    sent.length = 0;
  });
  afterAll(() => server.close());
  return { server, sent };
}

export interface SentPart {
  name: string;
  value?: string;
  fileName?: string;
  type?: string;
  bytes: Uint8Array;
}

// Read here, not with Request.formData(), which takes about a second per megabyte.
export async function formParts(request: Request): Promise<SentPart[]> {
  const boundary = /boundary=(.+)$/.exec(request.headers.get('content-type') ?? '')?.[1];
  if (!boundary) return [];
  const body = Buffer.from(await request.clone().arrayBuffer());
  const delimiter = Buffer.from(`\r\n--${boundary}`);
  const out: SentPart[] = [];
  // The body opens with "--boundary" without the line break the later delimiters carry.
  let at = body.indexOf(`--${boundary}`) + boundary.length + 2;
  while (body.subarray(at, at + 2).toString() === '\r\n') {
    const headEnd = body.indexOf('\r\n\r\n', at);
    const head = body.subarray(at + 2, headEnd).toString();
    const next = body.indexOf(delimiter, headEnd);
    const bytes = new Uint8Array(body.subarray(headEnd + 4, next));
    const name = /name="([^"]*)"/.exec(head)?.[1] ?? '';
    const fileName = /filename="([^"]*)"/.exec(head)?.[1];
    const type = /content-type: (.*)/i.exec(head)?.[1];
    out.push(fileName === undefined ? { name, value: Buffer.from(bytes).toString(), bytes } : { name, fileName, type, bytes });
    at = next + delimiter.length;
  }
  return out;
}

/** Multipart parts in the order they were sent: [name, text or file name]. */
export async function partsOf(request: Request): Promise<[string, string][]> {
  return (await formParts(request)).map((p) => [p.name, p.value ?? `file:${p.fileName}`]);
}
