import Fastify, { type FastifyInstance, type FastifyReply, type FastifyRequest } from 'fastify';
import { Clock } from './clock.ts';
import { type FaultRule, type JournalEntry, type Options, Ctx, digest } from './context.ts';
import { registerFiles } from './files.ts';
import { journalHeaders, pathMatches } from './journal.ts';
import { ServiceError, sendError } from './http.ts';
import { readMultipartBodies } from './multipart.ts';
import { Store, type User } from './state.ts';
import { registerAccount } from './account.ts';
import { registerActionItems } from './action-items.ts';
import { registerAi } from './ai.ts';
import { registerAuth } from './auth.ts';
import { registerControl } from './control.ts';
import { registerConsentPage, registerDrives } from './drives.ts';
import { registerImport } from './importing.ts';
import { registerRecordings } from './recordings.ts';
import { registerSharing } from './sharing.ts';
import { attachStream, registerStreamingKeys } from './stream.ts';

declare module 'fastify' {
  interface FastifyRequest {
    user: User | null;
    journalEntry: JournalEntry | null;
  }
  interface FastifyContextConfig {
    public?: boolean;
  }
}

export const APP_ORIGINS = ['app://localhost', 'http://localhost:1420', 'http://127.0.0.1:1420'];
const ALLOWED_HEADERS = ['authorization', 'content-type', 'ngrok-skip-browser-warning'];
const JOURNAL_LIMIT = 5000;

const isServicePath = (url: string) => url.startsWith('/api/') || url.startsWith('/files/');

export interface Service {
  app: FastifyInstance;
  ctx: Ctx;
  listen(): Promise<string>;
  close(): Promise<void>;
}

export async function buildService(options: Options, clock = new Clock()): Promise<Service> {
  const store = new Store(options.snapshot);
  store.load();
  const ctx = new Ctx(store, clock, options);
  const origins = new Set([...APP_ORIGINS, ...options.extraOrigins]);

  const app = Fastify({ logger: false, bodyLimit: 50 * 1024 * 1024 });
  app.decorateRequest('user', null);
  app.decorateRequest('journalEntry', null);

  // CORS for the app's own origins. Requests of the shell's web-request plugin carry no Origin
  // and need none of this; the control API never answers other origins.
  app.addHook('onRequest', async (req, reply) => {
    const origin = req.headers.origin;
    if (!origin || !isServicePath(req.url)) return;
    if (!origins.has(origin)) {
      if (req.method === 'OPTIONS') return reply.code(403).send({ success: false, message: 'Origin not allowed' });
      return;
    }
    reply.header('Access-Control-Allow-Origin', origin).header('Vary', 'Origin').header('Access-Control-Expose-Headers', 'x-filename');
    if (req.method === 'OPTIONS' && req.headers['access-control-request-method']) {
      const asked = String(req.headers['access-control-request-headers'] ?? '')
        .split(',')
        .map((h) => h.trim().toLowerCase())
        .filter(Boolean);
      const refused = asked.filter((h) => !ALLOWED_HEADERS.includes(h));
      if (refused.length > 0) return reply.code(403).send({ success: false, message: `Header not allowed: ${refused.join(', ')}` });
      return reply
        .code(204)
        .header('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE, OPTIONS')
        .header('Access-Control-Allow-Headers', ALLOWED_HEADERS.join(', '))
        .header('Access-Control-Max-Age', '600')
        .send();
    }
  });

  await readMultipartBodies(app);

  app.addHook('preHandler', async (req) => {
    if (!isServicePath(req.url) || req.method === 'OPTIONS') return;
    const url = new URL(req.url, 'http://x');
    const entry: JournalEntry = {
      seq: ++ctx.journalSeq,
      at: ctx.clock.iso(),
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: journalHeaders(req.headers),
    };
    if (req.multipartParts) {
      entry.parts = req.multipartParts.map((p) =>
        typeof p.value === 'string'
          ? { name: p.name, value: p.value.length > 2000 ? `${p.value.slice(0, 2000)}…` : p.value }
          : { name: p.name, filename: p.filename, content_type: p.contentType, size: p.value.length },
      );
    } else if (req.body !== undefined) {
      entry.body = req.body;
    }
    req.journalEntry = entry;
    ctx.journal.push(entry);
    if (ctx.journal.length > JOURNAL_LIMIT) ctx.journal.splice(0, ctx.journal.length - JOURNAL_LIMIT);
  });

  app.addHook('preHandler', async (req, reply) => {
    if (!isServicePath(req.url) || req.method === 'OPTIONS') return;
    const path = new URL(req.url, 'http://x').pathname;
    const rule = ctx.faults.find((f) => (f.method === '*' || f.method === req.method) && pathMatches(f.path, path) && f.remaining !== 0);
    if (!rule) return;
    if (rule.skip > 0) {
      rule.skip -= 1;
      return;
    }
    await applyFault(rule, req, reply);
    if (reply.sent || rule.drop) return reply;
  });

  async function applyFault(rule: FaultRule, req: FastifyRequest, reply: FastifyReply): Promise<void> {
    rule.hits += 1;
    if (rule.remaining !== null) rule.remaining -= 1;
    if (req.journalEntry) req.journalEntry.fault = rule.id;
    if (rule.hold) {
      rule.held += 1;
      await ctx.holdFor(rule);
      rule.held -= 1;
    }
    if (rule.delay_ms > 0) await new Promise((r) => setTimeout(r, rule.delay_ms));
    if (rule.drop) {
      reply.hijack();
      req.raw.socket.destroy();
      return;
    }
    if (rule.status === null) return;
    if (rule.text !== null) {
      await reply.code(rule.status).header('Content-Type', 'text/plain; charset=utf-8').send(rule.text);
    } else {
      await reply.code(rule.status).send(rule.body ?? { success: false, message: `Injected failure (HTTP ${rule.status})` });
    }
  }

  app.addHook('preHandler', async (req, reply) => {
    if (!req.url.startsWith('/api/') || req.routeOptions.config.public || reply.sent) return;
    const header = req.headers.authorization ?? '';
    const m = /^Bearer (\S+)$/.exec(header);
    const session = m ? ctx.data.sessions.find((s) => s.digest === digest(m[1] as string)) : undefined;
    const user = session ? ctx.data.users.find((u) => u.id === session.user_id) : undefined;
    if (!user) {
      return reply.code(401).send({ success: false, message: 'Unauthorized: sign in again' });
    }
    req.user = user;
  });

  // A request still held would keep the server from closing.
  app.addHook('preClose', async () => ctx.releaseFaults());

  app.addHook('onResponse', async (req, reply) => {
    if (req.journalEntry) req.journalEntry.status = reply.statusCode;
  });

  app.setErrorHandler((err, _req, reply) => {
    if (err instanceof ServiceError) return sendError(reply, err);
    const e = err as { statusCode?: number; message: string; code?: string };
    const status = e.statusCode && e.statusCode >= 400 && e.statusCode < 600 ? e.statusCode : 500;
    if (status >= 500) options.log(`[error] ${e.message}`);
    return sendError(reply, new ServiceError(status, status >= 500 ? 'Internal server error' : e.message, e.code ?? 'BAD_REQUEST'));
  });
  app.setNotFoundHandler((req, reply) => sendError(reply, new ServiceError(404, `No route for ${req.method} ${req.url.split('?')[0]}`, 'NOT_FOUND')));

  registerFiles(app, ctx);
  await app.register(
    async (api) => {
      registerAuth(api, ctx);
      registerAccount(api, ctx);
      registerDrives(api, ctx);
      registerRecordings(api, ctx);
      registerImport(api, ctx);
      registerSharing(api, ctx);
      registerAi(api, ctx);
      registerActionItems(api, ctx);
      registerStreamingKeys(api, ctx);
    },
    { prefix: '/api' },
  );
  registerConsentPage(app, ctx);
  registerControl(app, ctx);
  attachStream(app, ctx);

  return {
    app,
    ctx,
    async listen() {
      await app.listen({ host: options.host, port: options.port });
      const addr = app.server.address();
      if (addr && typeof addr === 'object') ctx.port = addr.port;
      return ctx.origin;
    },
    async close() {
      await app.close();
      store.flush();
    },
  };
}
