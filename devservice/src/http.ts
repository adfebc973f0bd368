import type { FastifyReply, FastifyRequest, RouteGenericInterface } from 'fastify';
import type { Ctx } from './context.ts';

/** A route's handler: a named function of the service's state and the request; one shape for all. */
export type Handler<R extends RouteGenericInterface = RouteGenericInterface> = (ctx: Ctx, req: FastifyRequest<R>, reply: FastifyReply) => Promise<unknown>;

/** Hands handlers the service's state, for registration: `api.get(path, route(handler))`. */
export const routesOf =
  (ctx: Ctx) =>
  <R extends RouteGenericInterface>(handler: Handler<R>) =>
  (req: FastifyRequest<R>, reply: FastifyReply) =>
    handler(ctx, req, reply);

// A refusal the handlers throw; the error handler turns it into the service's error body:
// `message` at the top, `error_code` and `details` inside `data`.
export class ServiceError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly code?: string,
    readonly details?: string,
  ) {
    super(message);
  }
}

export const badRequest = (message: string, code = 'BAD_REQUEST', details?: string) =>
  new ServiceError(400, message, code, details);
export const notFound = (what: string) => new ServiceError(404, `${what} not found`, 'NOT_FOUND');
export const conflict = (message: string, code = 'CONFLICT') => new ServiceError(409, message, code);
export const forbidden = (message: string, code = 'FORBIDDEN') => new ServiceError(403, message, code);

export function errorBody(err: ServiceError): Record<string, unknown> {
  const data: Record<string, unknown> = {};
  if (err.code) data.error_code = err.code;
  if (err.details) data.details = err.details;
  return { success: false, message: err.message, data };
}

export function sendError(reply: FastifyReply, err: ServiceError): FastifyReply {
  return reply.code(err.status).send(errorBody(err));
}

// The usual answer envelope; a few routes answer bare bodies instead, which the client's
// unwrapping accepts as well.
export const envelope = <T>(data: T) => ({ success: true, data });

type Body = Record<string, unknown>;

export function asObject(body: unknown): Body {
  if (body === undefined || body === null) return {};
  if (typeof body !== 'object' || Array.isArray(body)) throw badRequest('Request body must be a JSON object');
  return body as Body;
}

export function requireString(body: Body, key: string, opts: { allowEmpty?: boolean } = {}): string {
  const v = body[key];
  if (typeof v !== 'string') throw badRequest(`${key} is required`, 'VALIDATION_ERROR', `${key} must be a string`);
  if (!opts.allowEmpty && v.trim() === '') throw badRequest(`${key} is required`, 'VALIDATION_ERROR', `${key} must not be empty`);
  return v;
}

export function optionalString(body: Body, key: string): string | undefined {
  const v = body[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'string') throw badRequest(`${key} must be a string`, 'VALIDATION_ERROR');
  return v;
}

export function requireNumber(body: Body, key: string, opts: { min?: number } = {}): number {
  const v = body[key];
  if (typeof v !== 'number' || !Number.isFinite(v)) throw badRequest(`${key} must be a number`, 'VALIDATION_ERROR');
  if (opts.min !== undefined && v < opts.min) throw badRequest(`${key} must be at least ${opts.min}`, 'VALIDATION_ERROR');
  return v;
}

export function optionalStringList(body: Body, key: string): string[] | null | undefined {
  const v = body[key];
  if (v === undefined) return undefined;
  if (v === null) return null;
  if (!Array.isArray(v) || v.some((x) => typeof x !== 'string')) {
    throw badRequest(`${key} must be a list of texts`, 'VALIDATION_ERROR');
  }
  return v as string[];
}

export function positiveInt(raw: unknown, name: string, fallback: number, max = Number.MAX_SAFE_INTEGER): number {
  if (raw === undefined || raw === '') return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 1 || n > max) {
    throw badRequest(`${name} must be a whole number from 1 to ${max}`, 'VALIDATION_ERROR');
  }
  return n;
}
