/** An answer outside 200-299 to a request sent through the shell's HTTP fetch: a refusal by the service. */
export class PreRecordedHttpError extends Error {
  override readonly name = 'PreRecordedHttpError';
  readonly status: number;
  /** The answer's "Retry-After" header, when it had one. */
  readonly retryAfter: string | null;

  constructor(status: number, body: unknown, retryAfter: string | null = null) {
    super(refusalMessage(status, body));
    this.status = status;
    this.retryAfter = retryAfter;
  }
}

function refusalMessage(status: number, body: unknown): string {
  if (body !== null && typeof body === 'object') {
    const { details, message } = body as Record<string, unknown>;
    if (details !== undefined && details !== null) return String(details);
    if (message !== undefined && message !== null) return String(message);
  }
  return `Request failed (HTTP ${status})`;
}
