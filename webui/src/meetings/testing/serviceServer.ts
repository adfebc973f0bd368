// The service as tests see it: MSW on the stand-in's base URL, failing on any request a test did
// not expect, with a journal of what went out.
import { setupServer } from 'msw/node';

export const API = 'http://127.0.0.1:8787/api';

export interface SentRequest {
  method: string;
  url: URL;
  headers: Headers;
  request: Request;
}

export function startServiceServer() {
  const server = setupServer();
  const sent: SentRequest[] = [];
  const seen = new Set<string>();
  // An interceptor below another (fetch over the socket layer) reports the same request again.
  server.events.on('request:start', ({ request, requestId }) => {
    if (seen.has(requestId)) return;
    seen.add(requestId);
    sent.push({ method: request.method, url: new URL(request.url), headers: request.headers, request: request.clone() });
  });
  beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
  afterEach(() => {
    server.resetHandlers();
    sent.length = 0;
  });
  afterAll(() => server.close());
  return { server, sent };
}

/** Multipart parts in the order they were sent: [name, text or file name]. */
export async function partsOf(request: Request): Promise<[string, string][]> {
  const form = await request.clone().formData();
  return [...form.entries()].map(([name, value]) => [name, typeof value === 'string' ? value : `file:${value.name}`]);
}
