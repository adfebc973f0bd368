import type { AxiosError } from 'axios';

/** axios's own test of its errors, which carry this flag, without loading axios. */
export function isAxiosError<T = unknown, D = unknown>(error: unknown): error is AxiosError<T, D> {
  return typeof error === 'object' && error !== null && (error as { isAxiosError?: unknown }).isAxiosError === true;
}
