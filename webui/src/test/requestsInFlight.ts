import type { SetupServer } from 'msw/node';

/**
 * Answers a promise for the end of every request to `server` on its way since the last call. A
 * screen unmounted at a test's end does not abort its fetches: their answers must come from the
 * test's handlers, not find them gone once the next test starts.
 */
export function requestsInFlight(server: SetupServer): () => Promise<void> {
  const ends = new Map<string, Promise<void>>();
  const resolvers = new Map<string, () => void>();
  // An interceptor below another (fetch over the socket layer) reports a request again, after its end.
  const ended = new Set<string>();
  const end = (requestId: string) => {
    ended.add(requestId);
    resolvers.get(requestId)?.();
    resolvers.delete(requestId);
    ends.delete(requestId);
  };
  server.events.on('request:start', ({ request, requestId }) => {
    if (ended.has(requestId) || resolvers.has(requestId) || request.signal.aborted) return;
    ends.set(requestId, new Promise<void>((resolve) => resolvers.set(requestId, resolve)));
    // An aborted request has no end of its own.
    request.signal.addEventListener('abort', () => end(requestId), { once: true });
  });
  server.events.on('request:end', ({ requestId }) => end(requestId));
  // Refused for want of a handler (and reported as such): it has no end either.
  server.events.on('request:unhandled', ({ requestId }) => end(requestId));
  server.events.on('unhandledException', ({ requestId }) => end(requestId));
  return () => {
    // A request that never ends fails the one test that left it, not every test after it.
    const all = Promise.all(ends.values()).then(() => {});
    ends.clear();
    return all;
  };
}
