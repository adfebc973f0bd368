import type { FastifyInstance } from 'fastify';
import { type Ctx, randomToken } from './context.ts';
import { driveConnected } from './drives.ts';
import { blobUrl, saveBlob } from './files.ts';
import { type Handler, ServiceError, asObject, badRequest, envelope, notFound, optionalStringList, requireString, routesOf } from './http.ts';
import { field, fields, numberField, partsOf, requireField, requireFile } from './multipart.ts';
import { contentView, recordingView } from './recordings.ts';
import type { Share, User } from './state.ts';
import { EMAIL_PATTERN, normalEmail } from './users.ts';

const MAX_HOURS = 24 * 30;

function hours(raw: unknown): number {
  const h = raw === undefined || raw === '' ? 24 : Number(raw);
  if (!Number.isFinite(h) || h <= 0 || h > MAX_HOURS) throw badRequest(`expires_in_hours must be more than 0 and at most ${MAX_HOURS}`, 'VALIDATION_ERROR');
  return h;
}

function emails(list: string[] | null | undefined): string[] {
  const out: string[] = [];
  for (const e of list ?? []) {
    const n = normalEmail(e);
    if (!EMAIL_PATTERN.test(n)) throw badRequest(`Invalid email address: ${e}`, 'VALIDATION_ERROR');
    if (!out.includes(n)) out.push(n);
  }
  return out;
}

const live = (ctx: Ctx, s: Share) => Date.parse(s.expires_at) > ctx.clock.now();

function shareView(ctx: Ctx, s: Share) {
  return {
    share_url: `${ctx.origin}/site/share/${s.token}`,
    deeplink_url: `zorpavello://share/${s.token}`,
    token: s.token,
    is_public: s.is_public,
    allowed_emails: s.allowed_emails,
    expires_at: s.expires_at,
  };
}

// One link per recording: a new request updates its access and lifetime; regenerate also
// replaces the token, so the old link stops working.
function upsertShare(ctx: Ctx, user: User, recordingId: string, allowed: string[], regenerate: boolean, lifetime: number, copy: Share['copy']): Share {
  let s = ctx.data.shares.find((x) => x.recording_id === recordingId && x.user_id === user.id);
  const expires_at = new Date(ctx.clock.now() + lifetime * 3_600_000).toISOString();
  if (!s || regenerate || !live(ctx, s)) {
    if (s?.copy && copy) ctx.store.dropBlob(s.copy.audio_blob);
    ctx.data.shares = ctx.data.shares.filter((x) => x !== s);
    s = { token: randomToken(16), user_id: user.id, recording_id: recordingId, is_public: true, allowed_emails: [], created_at: ctx.clock.iso(), expires_at, copy: s?.copy ?? null };
    ctx.data.shares.push(s);
  }
  if (copy) {
    if (s.copy && s.copy.audio_blob !== copy.audio_blob) ctx.store.dropBlob(s.copy.audio_blob);
    s.copy = copy;
  }
  s.is_public = allowed.length === 0;
  s.allowed_emails = allowed;
  s.expires_at = expires_at;
  ctx.changed();
  return s;
}

const generateShare: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const user = req.user!;
  const id = requireString(body, 'recording_id');
  const r = ctx.data.recordings.find((x) => x.id === id && x.user_id === user.id);
  if (!r) throw notFound('Recording');
  const existing = ctx.data.shares.find((x) => x.recording_id === id && x.user_id === user.id);
  if (r.file_location === 'local' && !existing?.copy) {
    throw badRequest('This recording is stored on your device; upload it to share it.', 'RECORDING_IS_LOCAL');
  }
  if (r.file_location === 'google_drive' && !driveConnected(ctx, user, 'google')) {
    throw badRequest('Unable to download the recording from Google Drive. Please connect your drive.', 'DRIVE_NOT_CONNECTED');
  }
  if (r.file_location === 'onedrive' && !driveConnected(ctx, user, 'onedrive')) {
    throw badRequest('Unable to download the recording from OneDrive. Please connect your drive.', 'DRIVE_NOT_CONNECTED');
  }
  if (body.regenerate !== undefined && typeof body.regenerate !== 'boolean') throw badRequest('regenerate must be true or false', 'VALIDATION_ERROR');
  const s = upsertShare(ctx, user, id, emails(optionalStringList(body, 'allowed_emails')), body.regenerate === true, hours(body.expires_in_hours), null);
  return envelope(shareView(ctx, s));
};

const shareOfRecording: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const s = ctx.data.shares.find((x) => x.recording_id === req.params.id && x.user_id === req.user!.id);
  return envelope(s && live(ctx, s) ? shareView(ctx, s) : null);
};

const uploadAndShare: Handler = async (ctx, req) => {
  const parts = partsOf(req);
  const user = req.user!;
  const audio = requireFile(parts, 'recording_file');
  if (audio.bytes.length === 0) throw badRequest('The audio file is empty', 'VALIDATION_ERROR');
  const raw = field(parts, 'transcript_text');
  let transcript: Record<string, unknown> = {};
  if (raw !== undefined) {
    try {
      transcript = asObject(JSON.parse(raw));
    } catch (e) {
      if (e instanceof ServiceError) throw e;
      throw badRequest('transcript_text is not valid JSON', 'VALIDATION_ERROR');
    }
  }
  const id = requireField(parts, 'recording_id').trim();
  if (!id) throw badRequest('recording_id is required', 'VALIDATION_ERROR');
  const other = ctx.data.recordings.find((x) => x.id === id && x.user_id !== user.id);
  if (other) throw notFound('Recording');
  const regenerate = field(parts, 'regenerate');
  if (regenerate !== undefined && regenerate !== 'true' && regenerate !== 'false') throw badRequest('regenerate must be "true" or "false"', 'VALIDATION_ERROR');
  const blob = saveBlob(ctx, audio.bytes, audio.filename, 'audio/wav');
  const copy = { title: requireField(parts, 'title'), duration: numberField(parts, 'duration'), audio_blob: blob.id, transcript };
  const s = upsertShare(ctx, user, id, emails(fields(parts, 'allowed_emails')), regenerate === 'true', hours(field(parts, 'expires_in_hours')), copy);
  return envelope(shareView(ctx, s));
};

// Who may open a link: anyone signed in for a public one, the listed addresses (and the
// sharer) for a restricted one.
const viewShare: Handler<{ Params: { token: string } }> = async (ctx, req) => {
  const s = ctx.data.shares.find((x) => x.token === req.params.token);
  if (!s) throw new ServiceError(404, 'This share link is invalid or has expired.', 'SHARE_NOT_FOUND');
  if (!live(ctx, s)) throw new ServiceError(410, 'This share link has expired. Ask the owner for a new one.', 'SHARE_EXPIRED');
  const me = req.user!;
  if (!s.is_public && me.id !== s.user_id && !s.allowed_emails.includes(me.email)) {
    throw new ServiceError(403, `This recording was shared with specific people only. You are signed in as ${me.email}.`, 'SHARE_FORBIDDEN');
  }
  const owner = ctx.data.users.find((u) => u.id === s.user_id);
  const r = ctx.data.recordings.find((x) => x.id === s.recording_id && x.user_id === s.user_id);
  const shared_by = owner?.name || owner?.email || null;
  if (s.copy) {
    const t = s.copy.transcript as Record<string, unknown>;
    return envelope({
      title: s.copy.title,
      shared_by,
      created_at: r?.created_at ?? s.created_at,
      duration: s.copy.duration,
      file_tags: r?.file_tags ?? '',
      audio_streaming_url: blobUrl(ctx, s.copy.audio_blob),
      transcript_data: { segments: t.segments ?? [], summary: t.summary ?? null, action_items: t.action_items ?? null, summary_en: t.summary_en ?? null, action_items_en: t.action_items_en ?? null },
      attachments: [],
    });
  }
  if (!r) throw new ServiceError(404, 'The shared recording no longer exists.', 'SHARE_NOT_FOUND');
  const content = contentView(ctx, r);
  const view = recordingView(ctx, r);
  return envelope({
    title: r.file_name,
    shared_by,
    created_at: r.created_at,
    duration: r.duration,
    file_tags: view.file_tags,
    audio_streaming_url: content.audio_url,
    transcript_data: content.transcript_data,
    attachments: r.attachments.map((a) => ({ id: a.id, url: blobUrl(ctx, a.blob), content_type: a.content_type, file_name: a.file_name, timestamp_sec: a.timestamp_sec })),
  });
};

export function registerSharing(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  api.post('/sharing/generate', route(generateShare));
  api.get('/sharing/recording/:id', route(shareOfRecording));
  api.post('/sharing/upload-and-share', route(uploadAndShare));
  api.get('/sharing/view/:token', route(viewShare));
}
