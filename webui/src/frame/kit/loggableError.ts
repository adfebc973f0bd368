import type { AxiosError } from 'axios';

// The request library's own test, by its mark, so that logging never loads the library itself.
function isRequestError(error: unknown): error is AxiosError {
  return typeof error === 'object' && error !== null && (error as { isAxiosError?: unknown }).isAxiosError === true;
}

// A failed request carries its request config, the Bearer token included; a console that
// expands the error object would print it. Every log of an error gets this trimmed form instead.
export function loggableError(error: unknown): unknown {
  if (isRequestError(error)) {
    const body: unknown = error.response?.data;
    const fields = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
    return {
      name: error.name,
      message: error.message,
      status: error.response?.status ?? null,
      details: fields.details ?? fields.message ?? null,
    };
  }
  return error;
}
