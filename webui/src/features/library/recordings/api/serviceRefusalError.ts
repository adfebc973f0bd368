/** An answer outside 200-299 to a request sent through the shell's HTTP fetch: a refusal by the service. */
export class ServiceRefusalError extends Error {
  override readonly name = 'ServiceRefusalError';
  readonly status: number;
  /** The answer's "Retry-After" header, when it had one. */
  readonly retryAfter: string | null;

  /** `refusedText` stands for a refusal whose body says nothing; else "Request failed (HTTP n)". */
  constructor(status: number, body: unknown, retryAfter: string | null = null, refusedText?: string) {
    super(refusalMessage(status, body, refusedText));
    this.status = status;
    this.retryAfter = retryAfter;
  }
}

function refusalMessage(status: number, body: unknown, refusedText?: string): string {
  if (body !== null && typeof body === 'object') {
    const { details, message } = body as Record<string, unknown>;
    if (details !== undefined && details !== null) return String(details);
    if (message !== undefined && message !== null) return String(message);
  }
  return refusedText ?? `Request failed (HTTP ${status})`;
}
