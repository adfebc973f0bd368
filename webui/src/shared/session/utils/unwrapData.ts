/** The payload of the service's {data: payload} envelope; anything else passes unchanged. */
export function unwrapData<T = unknown>(body: unknown): T {
  if (body !== null && typeof body === 'object' && !Array.isArray(body) && 'data' in body) {
    return (body as { data: T }).data;
  }
  return body as T;
}
