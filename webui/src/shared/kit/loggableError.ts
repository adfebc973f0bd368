import type { AxiosError } from 'axios';
import { isSecretName, redactSecrets } from './redactSecrets';

const REDACTED = '[redacted]';
// Deep enough for an error's cause's answer body; anything deeper is not worth a log line.
const MAX_DEPTH = 6;

// The request library's own test, by its mark, so that logging never loads the library itself.
function isRequestError(error: unknown): error is AxiosError {
  return typeof error === 'object' && error !== null && (error as { isAxiosError?: unknown }).isAxiosError === true;
}

function isPlainObject(value: object): boolean {
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function hidden(target: object, key: string, value: unknown) {
  Object.defineProperty(target, key, { value, writable: true, configurable: true, enumerable: false });
}

function loggable(value: unknown, depth: number, seen: WeakSet<object>): unknown {
  if (typeof value === 'string') return redactSecrets(value);
  if (value === null || typeof value !== 'object') return value;
  if (seen.has(value) || depth > MAX_DEPTH) return '[…]';
  seen.add(value);
  const inner = (v: unknown) => loggable(v, depth + 1, seen);
  const fields = (source: object, target: Record<string, unknown>) => {
    for (const [key, v] of Object.entries(source)) target[key] = isSecretName(key) ? REDACTED : inner(v);
    return target;
  };

  if (isRequestError(value)) {
    const body: unknown = value.response?.data;
    const answer = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
    return {
      name: value.name,
      message: redactSecrets(value.message),
      status: value.response?.status ?? null,
      details: inner(answer.details ?? answer.message ?? null),
    };
  }
  if (value instanceof Error) {
    // A copy of the same kind, so that the console still shows it as that error.
    const copy = fields(value, Object.create(Object.getPrototypeOf(value) as object) as Record<string, unknown>);
    hidden(copy, 'message', redactSecrets(value.message));
    if (typeof value.stack === 'string') hidden(copy, 'stack', redactSecrets(value.stack));
    if ('cause' in value) hidden(copy, 'cause', inner(value.cause));
    if (value instanceof AggregateError) hidden(copy, 'errors', inner(value.errors));
    return copy;
  }
  if (Array.isArray(value)) return value.map(inner);
  if (isPlainObject(value)) return fields(value, {});
  return value;
}

/**
 * What may be logged of an error (or any value): a failed request as its name, message, status and
 * the server's text, never its config, headers or address; every string redacted by the table of
 * secret shapes, every field named for a secret emptied, causes and aggregated errors included.
 */
export function loggableError(error: unknown): unknown {
  return loggable(error, 0, new WeakSet());
}
