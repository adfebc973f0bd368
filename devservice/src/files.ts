import type { FastifyInstance } from 'fastify';
import { randomUUID } from 'node:crypto';
import { extname } from 'node:path';
import { type Ctx, randomHex } from './context.ts';
import { type Handler, routesOf } from './http.ts';
import type { BlobMeta } from './state.ts';

const MIME: Record<string, string> = {
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
  '.m4a': 'audio/mp4',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.pdf': 'application/pdf',
  '.txt': 'text/plain',
};

export function mimeOf(fileName: string, given?: string): string {
  if (given && given !== 'application/octet-stream') return given;
  return MIME[extname(fileName).toLowerCase()] ?? given ?? 'application/octet-stream';
}

// Names in public URLs are cut down to a safe alphabet; the random key is what finds the blob.
export const safeName = (name: string) => name.replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '').slice(0, 120) || 'file';

export function saveBlob(ctx: Ctx, bytes: Buffer, fileName: string, contentType?: string): BlobMeta {
  const meta: BlobMeta = {
    id: randomHex(12),
    content_type: mimeOf(fileName, contentType),
    file_name: fileName,
    size: bytes.length,
    url_key: randomUUID().replace(/-/g, ''),
  };
  ctx.store.putBlob(meta, bytes);
  return meta;
}

export function blobUrl(ctx: Ctx, id: string | null): string | null {
  const meta = id ? ctx.data.blobs.find((b) => b.id === id) : undefined;
  return meta ? `${ctx.origin}/files/${meta.url_key}/${encodeURIComponent(safeName(meta.file_name))}` : null;
}

// Audio and attachment downloads: no sign-in (the random key is the capability), with byte
// ranges so media elements can seek.
const download: Handler<{ Params: { key: string; name: string } }> = async (ctx, req, reply) => {
  const meta = ctx.data.blobs.find((b) => b.url_key === req.params.key);
  const bytes = meta ? ctx.store.blobBytes(meta.id) : null;
  if (!meta || !bytes) return reply.code(404).send({ success: false, message: 'File not found' });
  reply.header('Accept-Ranges', 'bytes').header('Content-Type', meta.content_type);
  const range = req.headers.range;
  if (!range) return reply.header('Content-Length', bytes.length).send(bytes);
  const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
  let start: number;
  let end: number;
  if (!m || (m[1] === '' && m[2] === '')) {
    return reply.code(416).header('Content-Range', `bytes */${bytes.length}`).send();
  }
  if (m[1] === '') {
    const suffix = Number(m[2]);
    start = Math.max(0, bytes.length - suffix);
    end = bytes.length - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? bytes.length - 1 : Math.min(Number(m[2]), bytes.length - 1);
  }
  if (start >= bytes.length || start > end) {
    return reply.code(416).header('Content-Range', `bytes */${bytes.length}`).send();
  }
  return reply
    .code(206)
    .header('Content-Range', `bytes ${start}-${end}/${bytes.length}`)
    .header('Content-Length', end - start + 1)
    .send(bytes.subarray(start, end + 1));
};

export function registerFiles(app: FastifyInstance, ctx: Ctx): void {
  app.get('/files/:key/:name', routesOf(ctx)(download));
}
