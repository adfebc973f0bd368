import { isAxiosError } from 'axios';

// A failed request carries its request config, the Bearer token included; a console that
// expands the error object would print it. Every log of an error gets this trimmed form instead.
export function loggableError(error: unknown): unknown {
  if (isAxiosError(error)) {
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
