import multipart from '@fastify/multipart';
import type { FastifyInstance, FastifyRequest } from 'fastify';
import { badRequest } from './http.ts';

/** One part of a multipart form body: a text field, or a file with its bytes. */
export interface Part {
  name: string;
  filename?: string;
  contentType?: string;
  value: string | Buffer;
}

declare module 'fastify' {
  interface FastifyRequest {
    multipartParts: Part[] | null;
  }
}

const MAX_UPLOAD_BYTES = 1_200 * 1024 * 1024;

/**
 * Multipart bodies are read whole before the handler (`partsOf`), so the journal sees every
 * part in order: registered before the journal's hook.
 */
export async function readMultipartBodies(app: FastifyInstance): Promise<void> {
  app.decorateRequest('multipartParts', null);
  await app.register(multipart, { limits: { fileSize: MAX_UPLOAD_BYTES, fieldSize: 50 * 1024 * 1024, parts: 1000 } });
  app.addHook('preHandler', async (req) => {
    if (!req.isMultipart()) return;
    const parts: Part[] = [];
    for await (const part of req.parts()) {
      if (part.type === 'file') parts.push({ name: part.fieldname, filename: part.filename, contentType: part.mimetype, value: await part.toBuffer() });
      else parts.push({ name: part.fieldname, value: String(part.value) });
    }
    req.multipartParts = parts;
  });
}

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
