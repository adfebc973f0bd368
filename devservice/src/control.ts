import type { FastifyInstance, FastifyRequest } from 'fastify';
import { type Ctx, defaultStreamControl, type FaultRule } from './context.ts';
import { type Handler, ServiceError, asObject, badRequest, notFound, optionalString, requireString, routesOf } from './http.ts';
import { seedDemo, ensureOrganization } from './seed.ts';
import { type UserKind, createUser, findUserByEmail, issueSession, publicUser } from './users.ts';

const LOOPBACK = new Set(['127.0.0.1', '::1', '::ffff:127.0.0.1']);

function boolOrUndefined(body: Record<string, unknown>, key: string): boolean | undefined {
  const v = body[key];
  if (v === undefined) return undefined;
  if (typeof v !== 'boolean') throw badRequest(`${key} must be true or false`);
  return v;
}

function userOf(ctx: Ctx, body: Record<string, unknown>) {
  const user = findUserByEmail(ctx, requireString(body, 'email'));
  if (!user) throw notFound('User');
  return user;
}

// Test and development switches. Loopback only, and never for pages in a browser (a request
// with an Origin is refused), so no web page can reach it.
const health: Handler = async (ctx) => ({ ok: true, origin: ctx.origin, api: `${ctx.origin}/api`, stream: `ws${ctx.origin.slice(4)}/v1/listen` });

const reset: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  ctx.store.reset();
  ctx.journal = [];
  ctx.releaseFaults();
  ctx.outbox = [];
  ctx.otps.clear();
  ctx.otpSends.clear();
  ctx.consents.clear();
  ctx.streams = [];
  ctx.stream = defaultStreamControl();
  const lines = body.seed === 'demo' ? seedDemo(ctx) : [];
  return { ok: true, seeded: lines.length > 0 };
};

const seed: Handler = async (ctx) => ({ ok: true, notes: seedDemo(ctx) });

const addUser: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const email = requireString(body, 'email');
  if (findUserByEmail(ctx, email)) throw new ServiceError(409, 'User exists');
  const kind = (optionalString(body, 'kind') ?? 'personal') as UserKind;
  if (!['personal', 'member', 'admin'].includes(kind)) throw badRequest('kind must be personal, member or admin');
  if (kind !== 'personal') ensureOrganization(ctx);
  const user = createUser(ctx, { name: optionalString(body, 'name') ?? email.split('@')[0] ?? email, email, kind, tandc: boolOrUndefined(body, 'tandc') ?? false });
  return { user: publicUser(ctx, user) };
};

// A session without the mail round trip, for tests that are not about signing in.
const openSession: Handler = async (ctx, req) => {
  const user = userOf(ctx, asObject(req.body));
  return { token: issueSession(ctx, user), user: publicUser(ctx, user) };
};

// Ends every session of a user at once, as an expired or revoked sign-in does: their next
// request is answered 401 until they sign in again.
const revokeSessions: Handler = async (ctx, req) => {
  const user = userOf(ctx, asObject(req.body));
  const before = ctx.data.sessions.length;
  ctx.data.sessions = ctx.data.sessions.filter((s) => s.user_id !== user.id);
  return { ok: true, revoked: before - ctx.data.sessions.length };
};

const readOutbox: Handler<{ Querystring: { to?: string } }> = async (ctx, req) => {
  const to = req.query.to?.trim().toLowerCase();
  return { messages: to ? ctx.outbox.filter((m) => m.to === to) : ctx.outbox };
};

const clearOutbox: Handler = async (ctx) => {
  ctx.outbox = [];
  return { ok: true };
};

const setDrives: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const user = userOf(ctx, body);
  const google = boolOrUndefined(body, 'google');
  const onedrive = boolOrUndefined(body, 'onedrive');
  if (google !== undefined) user.drives.google = google;
  if (onedrive !== undefined) user.drives.onedrive = onedrive;
  ctx.changed();
  return { drives: user.drives };
};

const setOrganization: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const org = ensureOrganization(ctx);
  const storage = body.storage === undefined ? {} : asObject(body.storage);
  const policy = body.policy === undefined ? {} : asObject(body.policy);
  if (storage.provider !== undefined && storage.provider !== 'google_drive' && storage.provider !== 'onedrive') throw badRequest('storage.provider must be google_drive or onedrive');
  if (policy.mobile_provider !== undefined && ![null, 'onedrive', 'drive', 's3'].includes(policy.mobile_provider as string | null)) throw badRequest('policy.mobile_provider must be onedrive, drive, s3 or null');
  for (const k of ['connected', 's3_connected', 'requires_own_s3'] as const) boolOrUndefined(storage, k);
  for (const k of ['must_use_cloud', 'managed_storage'] as const) boolOrUndefined(policy, k);
  if (policy.storage_label !== undefined && typeof policy.storage_label !== 'string') throw badRequest('policy.storage_label must be a text');
  Object.assign(org.storage, storage);
  Object.assign(org.policy, policy);
  if (typeof body.created_at === 'string') org.created_at = body.created_at;
  ctx.changed();
  return { organization: org };
};

const readClock: Handler = async (ctx) => ({ now: ctx.clock.iso() });

const setClock: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  if (body.real === true) ctx.clock.real();
  if (body.now !== undefined) {
    const ms = typeof body.now === 'number' ? body.now : Date.parse(String(body.now));
    if (!Number.isFinite(ms)) throw badRequest('now must be an ISO date-time or milliseconds since the epoch');
    ctx.clock.set(ms);
  }
  if (body.advance_ms !== undefined) {
    if (typeof body.advance_ms !== 'number' || !Number.isFinite(body.advance_ms)) throw badRequest('advance_ms must be a number');
    ctx.clock.advance(body.advance_ms);
  }
  return { now: ctx.clock.iso() };
};

const listFaults: Handler = async (ctx) => ({ faults: ctx.faults });

const addFault: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  let path = requireString(body, 'path').split('?')[0] as string;
  if (!path.startsWith('/api/') && !path.startsWith('/files/')) path = `/api${path.startsWith('/') ? '' : '/'}${path}`;
  const status = body.status ?? null;
  if (status !== null && (typeof status !== 'number' || !Number.isInteger(status) || status < 100 || status > 599)) throw badRequest('status must be an HTTP status');
  const count = body.count ?? null;
  if (count !== null && (typeof count !== 'number' || !Number.isInteger(count) || count < 1)) throw badRequest('count must be a whole number of at least 1');
  const delay = body.delay_ms ?? 0;
  if (typeof delay !== 'number' || delay < 0) throw badRequest('delay_ms must be a non-negative number');
  const text = optionalString(body, 'text') ?? null;
  const drop = boolOrUndefined(body, 'drop') ?? false;
  const hold = boolOrUndefined(body, 'hold') ?? false;
  const skip = body.skip ?? 0;
  if (typeof skip !== 'number' || !Number.isInteger(skip) || skip < 0) throw badRequest('skip must be a whole number');
  if (status === null && !drop && !hold && delay === 0) throw badRequest('A fault needs a status, drop, hold or delay_ms');
  const rule: FaultRule = {
    id: ++ctx.faultSeq,
    method: (optionalString(body, 'method') ?? '*').toUpperCase(),
    path,
    status: status as number | null,
    body: body.body,
    text,
    delay_ms: delay,
    drop,
    hold,
    skip,
    remaining: count as number | null,
    hits: 0,
    held: 0,
  };
  ctx.faults.push(rule);
  return { fault: rule };
};

// Removing a rule lets the requests it holds go on.
const clearFaults: Handler = async (ctx) => {
  ctx.releaseFaults();
  return { ok: true };
};

const removeFault: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const rule = ctx.faults.find((f) => String(f.id) === req.params.id);
  if (!rule) throw notFound('Fault');
  ctx.releaseFaults([rule.id]);
  return { ok: true };
};

const readStreamControl: Handler = async (ctx) => ({ stream: ctx.stream });

const setStreamControl: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const next = { ...ctx.stream };
  if (body.refuse_languages !== undefined) {
    if (!Array.isArray(body.refuse_languages) || body.refuse_languages.some((l) => typeof l !== 'string')) throw badRequest('refuse_languages must be a list of language codes');
    next.refuse_languages = body.refuse_languages as string[];
  }
  if (body.handshake_delay_ms !== undefined) {
    if (typeof body.handshake_delay_ms !== 'number' || body.handshake_delay_ms < 0) throw badRequest('handshake_delay_ms must be a non-negative number');
    next.handshake_delay_ms = body.handshake_delay_ms;
  }
  if (body.drop_after_frames !== undefined) {
    const d = body.drop_after_frames;
    if (d !== null && (typeof d !== 'number' || !Number.isInteger(d) || d < 1)) throw badRequest('drop_after_frames must be null or a whole number of at least 1');
    next.drop_after_frames = d as number | null;
  }
  next.never_close_after_close_stream = boolOrUndefined(body, 'never_close_after_close_stream') ?? next.never_close_after_close_stream;
  ctx.stream = next;
  return { stream: ctx.stream };
};

const listStreams: Handler = async (ctx) => ({ streams: ctx.streams });

const readJournal: Handler<{ Querystring: { since?: string; path?: string; method?: string } }> = async (ctx, req) => {
  const since = Number(req.query.since ?? 0);
  const { path, method } = req.query;
  const entries = ctx.journal.filter((e) => e.seq > since && (!path || e.path.startsWith(path)) && (!method || e.method === method.toUpperCase()));
  return { entries };
};

const clearJournal: Handler = async (ctx) => {
  ctx.journal = [];
  return { ok: true };
};

const listUsers: Handler = async (ctx) => ({ users: ctx.data.users.map((u) => ({ ...publicUser(ctx, u), drives: u.drives, scheduled_for_deletion_at: u.scheduled_for_deletion_at })) });

export function registerControl(app: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  app.register(
    async (c) => {
      c.addHook('onRequest', async (req: FastifyRequest, reply) => {
        if (!LOOPBACK.has(req.socket.remoteAddress ?? '') || req.headers.origin) {
          return reply.code(403).send({ success: false, message: 'The control API answers loopback tools only' });
        }
      });

      c.get('/health', route(health));
      c.post('/reset', route(reset));
      c.post('/seed', route(seed));
      c.post('/users', route(addUser));
      c.post('/sessions', route(openSession));
      c.post('/sessions/revoke', route(revokeSessions));
      c.get('/outbox', route(readOutbox));
      c.delete('/outbox', route(clearOutbox));
      c.post('/drives', route(setDrives));
      c.post('/organization', route(setOrganization));
      c.get('/clock', route(readClock));
      c.post('/clock', route(setClock));
      c.get('/faults', route(listFaults));
      c.post('/faults', route(addFault));
      c.delete('/faults', route(clearFaults));
      c.delete('/faults/:id', route(removeFault));
      c.get('/stream', route(readStreamControl));
      c.put('/stream', route(setStreamControl));
      c.get('/streams', route(listStreams));
      c.get('/journal', route(readJournal));
      c.delete('/journal', route(clearJournal));
      c.get('/users', route(listUsers));
    },
    { prefix: '/__control' },
  );
}
