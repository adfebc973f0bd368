import type { FastifyRequest } from 'fastify';
import type { Part } from './app.ts';
import { badRequest } from './http.ts';

export function partsOf(req: FastifyRequest): Part[] {
  if (!req.multipartParts) throw badRequest('Expected a multipart form body', 'VALIDATION_ERROR');
  return req.multipartParts;
}

export function field(parts: Part[], name: string): string | undefined {
  const p = parts.find((x) => x.name === name && typeof x.value === 'string');
  return p?.value as string | undefined;
}

export function requireField(parts: Part[], name: string): string {
  const v = field(parts, name);
  if (v === undefined) throw badRequest(`Missing form field "${name}"`, 'VALIDATION_ERROR');
  return v;
}

export const fields = (parts: Part[], name: string) =>
  parts.filter((x) => x.name === name && typeof x.value === 'string').map((x) => x.value as string);

export function requireFile(parts: Part[], name: string): { bytes: Buffer; filename: string; contentType: string } {
  const p = parts.find((x) => x.name === name && Buffer.isBuffer(x.value));
  if (!p) throw badRequest(`Missing file part "${name}"`, 'VALIDATION_ERROR');
  return { bytes: p.value as Buffer, filename: p.filename ?? name, contentType: p.contentType ?? 'application/octet-stream' };
}

export function numberField(parts: Part[], name: string, fallback?: number): number {
  const raw = field(parts, name);
  if (raw === undefined || raw.trim() === '') {
    if (fallback !== undefined) return fallback;
    throw badRequest(`Missing form field "${name}"`, 'VALIDATION_ERROR');
  }
  const n = Number(raw);
  if (!Number.isFinite(n) || n < 0) throw badRequest(`${name} must be a non-negative number`, 'VALIDATION_ERROR');
  return n;
}
