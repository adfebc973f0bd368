import type { FastifyInstance } from 'fastify';
import { randomUUID } from 'node:crypto';
import { syncActionItems } from './action-items.ts';
import { type Ctx, randomHex } from './context.ts';
import { driveConnected } from './drives.ts';
import { blobUrl, saveBlob } from './files.ts';
import { type Handler, ServiceError, asObject, badRequest, conflict, envelope, notFound, optionalString, optionalStringList, positiveInt, requireNumber, requireString, routesOf } from './http.ts';
import { field, numberField, partsOf, requireField, requireFile } from './multipart.ts';
import type { Attachment, Content, Recording, Tuple, User } from './state.ts';
import { organizationOf } from './users.ts';

export const emptyContent = (): Content => ({
  segments: [],
  summary: null,
  action_items: null,
  summary_en: null,
  action_items_en: null,
  original_language: null,
  is_refined: false,
});

// Either wire form of a segment to the tuple form the service keeps.
export function toTuple(seg: unknown, where: string): Tuple {
  if (Array.isArray(seg)) {
    const [a, b, c, d] = seg as unknown[];
    return [typeof a === 'number' ? a : 0, typeof b === 'number' ? b : 0, c == null ? '' : String(c), typeof d === 'string' ? d : ''];
  }
  if (seg && typeof seg === 'object' && typeof (seg as { text?: unknown }).text === 'string') {
    const o = seg as { text: string; start?: unknown; end?: unknown; speaker?: unknown };
    return [typeof o.start === 'number' ? o.start : 0, typeof o.end === 'number' ? o.end : 0, o.speaker == null ? '' : String(o.speaker), o.text];
  }
  throw badRequest(`${where} holds a segment that is neither a tuple nor an object with a text`, 'VALIDATION_ERROR');
}

export function toTuples(value: unknown, where: string): Tuple[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw badRequest(`${where} must be a list`, 'VALIDATION_ERROR');
  return value.map((s, i) => toTuple(s, `${where}[${i}]`));
}

export function recordingView(ctx: Ctx, r: Recording): Record<string, unknown> {
  const { audio_blob: _a, content: _c, attachments: _t, ...rest } = r;
  // A local recording's file_url is the path on the user's computer; others point here.
  return r.file_location === 'local' ? rest : { ...rest, file_url: blobUrl(ctx, r.audio_blob) ?? '' };
}

export function ownRecording(ctx: Ctx, user: User, id: string): Recording {
  const r = ctx.data.recordings.find((x) => x.id === id && x.user_id === user.id);
  if (!r) throw notFound('Recording');
  return r;
}

export function contentView(ctx: Ctx, r: Recording): Record<string, unknown> {
  return {
    audio_url: r.is_audio_file_deleted ? null : blobUrl(ctx, r.audio_blob),
    transcript_data: { ...r.content },
  };
}

const attachmentView = (ctx: Ctx, a: Attachment) => ({
  id: a.id,
  url: blobUrl(ctx, a.blob),
  content_type: a.content_type,
  file_name: a.file_name,
  timestamp_sec: a.timestamp_sec,
  created_at: a.created_at,
});

const PROVIDERS = { s3: 's3', google: 'google_drive', onedrive: 'onedrive' } as const;
type Provider = keyof typeof PROVIDERS;

function checkStorage(ctx: Ctx, user: User, provider: Provider): void {
  if (provider === 'google' && !driveConnected(ctx, user, 'google')) {
    throw badRequest('Google Drive not connected. Please connect your drive.', 'DRIVE_NOT_CONNECTED');
  }
  if (provider === 'onedrive' && !driveConnected(ctx, user, 'onedrive')) {
    throw badRequest('OneDrive not connected. Please connect your drive.', 'DRIVE_NOT_CONNECTED');
  }
  const org = organizationOf(ctx, user);
  if (provider === 's3' && org?.storage.requires_own_s3 && !org.storage.s3_connected) {
    throw badRequest("Your organization's S3 storage is not connected yet.", 'CLOUD_NOT_CONNECTED');
  }
}

function recordingType(raw: unknown): Recording['recording_type'] {
  if (raw === undefined || raw === null || raw === '') return 'live';
  if (raw !== 'live' && raw !== 'pre-recorded') throw badRequest('recording_type must be "live" or "pre-recorded"', 'VALIDATION_ERROR');
  return raw;
}

function markImportSaved(ctx: Ctx, user: User, jobId: string | undefined): void {
  if (!jobId) return;
  const job = ctx.data.importJobs.find((j) => j.job_id === jobId && j.user_id === user.id);
  if (job) job.saved = true;
}

function placedRecording(ctx: Ctx, r: Recording, provider: Provider): void {
  const fileId = `${provider}_${randomHex(8)}`;
  const storage = { s3: 'S3', google: 'GOOGLE_DRIVE', onedrive: 'ONEDRIVE' }[provider];
  r.file_location = PROVIDERS[provider];
  r.upload_locations = [{ storage_type: storage, file_type: 'AUDIO', file_id: fileId }];
  delete r.google_drive_file_id;
  delete r.onedrive_file_id;
  delete r.target_cloud_provider;
  if (provider === 'google') r.google_drive_file_id = fileId;
  if (provider === 'onedrive') r.onedrive_file_id = fileId;
  if (provider === 's3') r.target_cloud_provider = 's3';
  r.file_url = '';
  r.transcript_location = `${PROVIDERS[provider]}:transcripts/${r.id}.json`;
}

export function removeRecording(ctx: Ctx, r: Recording): void {
  ctx.store.dropBlob(r.audio_blob);
  for (const a of r.attachments) ctx.store.dropBlob(a.blob);
  ctx.data.recordings = ctx.data.recordings.filter((x) => x !== r);
  ctx.data.actionItems = ctx.data.actionItems.filter((a) => a.recording_id !== r.id || a.user_id !== r.user_id);
  ctx.data.shares = ctx.data.shares.filter((s) => s.recording_id !== r.id || s.user_id !== r.user_id);
  ctx.changed();
}

type ById = { Params: { id: string } };

const listRecordings: Handler<{ Querystring: { page?: string; limit?: string } }> = async (ctx, req) => {
  const page = positiveInt(req.query.page, 'page', 1);
  const limit = positiveInt(req.query.limit, 'limit', 20, 100);
  const mine = ctx.data.recordings.filter((r) => r.user_id === req.user!.id).sort((a, b) => b.created_at.localeCompare(a.created_at));
  const totalPages = Math.ceil(mine.length / limit);
  return envelope({
    items: mine.slice((page - 1) * limit, page * limit).map((r) => recordingView(ctx, r)),
    pagination: { current_page: page, total_pages: totalPages, total_items: mine.length, items_per_page: limit, has_next: page < totalPages },
  });
};

const getRecording: Handler<ById> = async (ctx, req) => envelope(recordingView(ctx, ownRecording(ctx, req.user!, req.params.id)));

const getPlatformContent: Handler<ById> = async (ctx, req) => {
  const r = ownRecording(ctx, req.user!, req.params.id);
  if (r.file_location === 'local') throw badRequest('This recording is stored on the device it was made on.', 'RECORDING_IS_LOCAL');
  if (r.file_location !== 's3') throw badRequest(`This recording is stored on ${r.file_location === 'google_drive' ? 'Google Drive' : 'OneDrive'}.`, 'WRONG_STORAGE');
  return envelope(contentView(ctx, r));
};

const DRIVE_CONTENT = [
  ['google', 'google_drive', 'Google Drive'],
  ['onedrive', 'onedrive', 'OneDrive'],
] as const;

const getDriveContent =
  ([drive, location, label]: (typeof DRIVE_CONTENT)[number]): Handler<ById> =>
  async (ctx, req) => {
    const r = ownRecording(ctx, req.user!, req.params.id);
    if (r.file_location !== location) throw badRequest(`This recording is not stored on ${label}.`, 'WRONG_STORAGE');
    if (!driveConnected(ctx, req.user!, drive)) throw badRequest(`${label} not connected. Please connect your drive.`, 'DRIVE_NOT_CONNECTED');
    return envelope(contentView(ctx, r));
  };

const renameRecording: Handler<ById> = async (ctx, req) => {
  const r = ownRecording(ctx, req.user!, req.params.id);
  const name = requireString(asObject(req.body), 'file_name').trim();
  if (name.length > 200) throw badRequest('The name is too long', 'VALIDATION_ERROR');
  r.file_name = name;
  ctx.changed();
  return envelope(recordingView(ctx, r));
};

const deleteRecording: Handler<ById> = async (ctx, req) => {
  removeRecording(ctx, ownRecording(ctx, req.user!, req.params.id));
  return envelope({ deleted: true });
};

const deleteAudio: Handler<ById> = async (ctx, req) => {
  const r = ownRecording(ctx, req.user!, req.params.id);
  if (r.is_audio_file_deleted) throw conflict('The audio of this recording was already deleted');
  ctx.store.dropBlob(r.audio_blob);
  r.audio_blob = null;
  r.is_audio_file_deleted = true;
  ctx.changed();
  return envelope(recordingView(ctx, r));
};

// A recording as a registration or an upload starts it, with `fields` over the defaults.
const newRecording = (ctx: Ctx, user: User, id: string, fields: Partial<Recording>): Recording => ({
  id,
  user_id: user.id,
  file_name: '',
  file_tags: '',
  created_at: ctx.clock.iso(),
  duration: 0,
  file_location: 's3',
  file_url: '',
  transcript_location: '',
  recording_type: 'live',
  language: 'english',
  original_language: null,
  is_audio_file_deleted: false,
  upload_locations: [],
  audio_blob: null,
  content: emptyContent(),
  attachments: [],
  ...fields,
});

// Registration of a recording kept on the user's computer. The id is the client's; a second
// registration of the same id is refused so a lost answer can be told from a new recording.
const registerLocalRecording: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const user = req.user!;
  const id = requireString(body, 'id').trim();
  if (ctx.data.recordings.some((r) => r.id === id)) throw conflict('A recording with this id already exists', 'RECORDING_EXISTS');
  const fileTags = optionalString(body, 'file_tags') ?? '';
  const duration = requireNumber(body, 'duration', { min: 0 });
  const jobId = optionalString(body, 'pre_recorded_job_id');
  const r = newRecording(ctx, user, id, {
    file_name: requireString(body, 'file_name').trim(),
    file_tags: fileTags,
    duration,
    file_location: 'local',
    file_url: requireString(body, 'file_url'),
    transcript_location: requireString(body, 'transcript_location'),
    recording_type: recordingType(body.recording_type),
    language: optionalString(body, 'language') || 'english',
    ...(jobId ? { pre_recorded_job_id: jobId } : {}),
  });
  markImportSaved(ctx, user, jobId);
  ctx.data.recordings.push(r);
  ctx.changed();
  return envelope(recordingView(ctx, r));
};

function uploadedTranscript(raw: string): Record<string, unknown> {
  try {
    return asObject(JSON.parse(raw));
  } catch (e) {
    if (e instanceof ServiceError) throw e;
    throw badRequest('transcript_data is not valid JSON', 'VALIDATION_ERROR');
  }
}

const uploadToCloud: Handler = async (ctx, req) => {
  const parts = partsOf(req);
  const user = req.user!;
  const key = requireField(parts, 'idempotency_key');
  const seen = ctx.data.idempotency.find((i) => i.key === key && i.user_id === user.id && i.route === 'cloud-upload');
  if (seen) return seen.answer;

  const audio = requireFile(parts, 'audio_file');
  if (audio.bytes.length === 0) throw badRequest('The audio file is empty', 'VALIDATION_ERROR');
  const provider = (field(parts, 'cloud_provider') || 's3') as Provider;
  if (!(provider in PROVIDERS)) throw badRequest('cloud_provider must be google, onedrive or s3', 'VALIDATION_ERROR');
  checkStorage(ctx, user, provider);
  const transcript = uploadedTranscript(requireField(parts, 'transcript_data'));
  const segments = toTuples(transcript.segments, 'transcript_data.segments');
  const summary = typeof transcript.summary === 'string' ? transcript.summary : null;
  const actionItems = optionalStringList(transcript, 'action_items') ?? null;
  const duration = numberField(parts, 'duration');
  const type = recordingType(field(parts, 'recording_type'));
  const jobId = field(parts, 'pre_recorded_job_id');
  const id = (field(parts, 'existing_recording_id') || '').trim() || randomUUID();

  const existing = ctx.data.recordings.find((r) => r.id === id);
  if (existing && existing.user_id !== user.id) throw conflict('A recording with this id already exists', 'RECORDING_EXISTS');
  const blob = saveBlob(ctx, audio.bytes, audio.filename, audio.contentType);
  // Uploading a known recording moves it: same id, date and attachments, new storage.
  const r = existing ?? newRecording(ctx, user, id, { recording_type: type });
  if (existing) ctx.store.dropBlob(existing.audio_blob);
  r.audio_blob = blob.id;
  r.is_audio_file_deleted = false;
  r.file_name = requireField(parts, 'file_name').trim() || audio.filename;
  r.file_tags = field(parts, 'file_tags') ?? '';
  r.duration = duration;
  r.language = field(parts, 'language') || 'english';
  r.recording_type = type;
  if (jobId) r.pre_recorded_job_id = jobId;
  r.content = { ...r.content, segments, summary, action_items: actionItems };
  placedRecording(ctx, r, provider);
  if (!existing) ctx.data.recordings.push(r);
  markImportSaved(ctx, user, jobId);
  syncActionItems(ctx, r, actionItems);
  const answer = envelope(recordingView(ctx, r));
  ctx.data.idempotency.push({ key, user_id: user.id, route: 'cloud-upload', answer });
  ctx.changed();
  return answer;
};

const renameSpeakers: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const r = ownRecording(ctx, req.user!, requireString(body, 'recording_id'));
  requireString(body, 'transcript_location', { allowEmpty: true });
  const map = body.speaker_mappings;
  if (!map || typeof map !== 'object' || Array.isArray(map) || Object.values(map).some((v) => typeof v !== 'string')) {
    throw badRequest('speaker_mappings must map speaker labels to new names', 'VALIDATION_ERROR');
  }
  const mapping = map as Record<string, string>;
  r.content.segments = r.content.segments.map(([s, e, sp, t]) => [s, e, Object.hasOwn(mapping, sp) ? (mapping[sp] as string) : sp, t]);
  ctx.changed();
  return envelope({ updated: true, segments: r.content.segments.length });
};

const updateContent: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const r = ownRecording(ctx, req.user!, requireString(body, 'recording_id'));
  requireString(body, 'transcript_location', { allowEmpty: true });
  const c = r.content;
  const text = (k: string) => {
    const v = body[k];
    if (v !== null && typeof v !== 'string') throw badRequest(`${k} must be a text or null`, 'VALIDATION_ERROR');
    return v;
  };
  if ('summary' in body) c.summary = text('summary');
  if ('summary_en' in body) c.summary_en = text('summary_en');
  if ('original_language' in body) r.original_language = c.original_language = text('original_language');
  if ('action_items' in body) c.action_items = optionalStringList(body, 'action_items') ?? null;
  if ('action_items_en' in body) c.action_items_en = optionalStringList(body, 'action_items_en') ?? null;
  if ('new_segments' in body) c.segments = toTuples(body.new_segments, 'new_segments');
  if ('is_refined' in body) {
    if (typeof body.is_refined !== 'boolean') throw badRequest('is_refined must be true or false', 'VALIDATION_ERROR');
    c.is_refined = body.is_refined;
  }
  if ('action_items' in body) syncActionItems(ctx, r, c.action_items);
  ctx.changed();
  return envelope(contentView(ctx, r).transcript_data);
};

const listAttachments: Handler<ById> = async (ctx, req) => {
  const r = ownRecording(ctx, req.user!, req.params.id);
  return envelope({ attachments: r.attachments.map((a) => attachmentView(ctx, a)) });
};

const addAttachment: Handler<ById> = async (ctx, req) => {
  const r = ownRecording(ctx, req.user!, req.params.id);
  const parts = partsOf(req);
  const timestamp = numberField(parts, 'timestamp_sec', 0);
  const file = requireFile(parts, 'file');
  if (file.bytes.length === 0) throw badRequest('The attached file is empty', 'VALIDATION_ERROR');
  const blob = saveBlob(ctx, file.bytes, file.filename, file.contentType);
  const a: Attachment = { id: `att_${randomHex(8)}`, blob: blob.id, content_type: blob.content_type, file_name: file.filename, timestamp_sec: timestamp, created_at: ctx.clock.iso() };
  r.attachments.push(a);
  ctx.changed();
  return envelope(attachmentView(ctx, a));
};

const deleteAttachment: Handler<{ Params: { id: string; attachmentId: string } }> = async (ctx, req) => {
  const r = ownRecording(ctx, req.user!, req.params.id);
  const a = r.attachments.find((x) => x.id === req.params.attachmentId);
  if (!a) throw notFound('Attachment');
  ctx.store.dropBlob(a.blob);
  r.attachments = r.attachments.filter((x) => x !== a);
  ctx.changed();
  return envelope({ deleted: true });
};

// Recording time counts what was recorded this month, discarded recordings included.
const monthStats: Handler = async (ctx, req) => {
  const month = ctx.clock.iso().slice(0, 7);
  const mine = ctx.data.recordings.filter((r) => r.user_id === req.user!.id && r.created_at.startsWith(month));
  const discarded = ctx.data.discarded.filter((d) => d.user_id === req.user!.id && d.at.startsWith(month));
  const seconds = mine.reduce((s, r) => s + r.duration, 0) + discarded.reduce((s, d) => s + d.seconds, 0);
  return envelope({ monthly_recordings_count: mine.length, recording_time: Math.round((seconds / 60) * 100) / 100 });
};

const recordDiscardedTime: Handler = async (ctx, req) => {
  const seconds = requireNumber(asObject(req.body), 'duration_seconds', { min: 0 });
  ctx.data.discarded.push({ user_id: req.user!.id, seconds, at: ctx.clock.iso() });
  ctx.changed();
  const total = ctx.data.discarded.filter((d) => d.user_id === req.user!.id).reduce((s, d) => s + d.seconds, 0);
  return envelope({ total_discarded_seconds: total });
};

export function registerRecordings(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  api.get('/database/recordings', route(listRecordings));
  api.get('/database/recording/:id', route(getRecording));
  api.get('/database/recording/:id/platform-s3-access', route(getPlatformContent));
  for (const drive of DRIVE_CONTENT) api.get(`/cloud/${drive[0]}/file/:id`, route(getDriveContent(drive)));
  api.put('/database/recording/:id/rename', route(renameRecording));
  api.delete('/database/recording/:id', route(deleteRecording));
  api.delete('/database/recording/:id/audio', route(deleteAudio));
  api.post('/database/upload', route(registerLocalRecording));
  api.post('/database/cloud/upload', route(uploadToCloud));
  api.post('/database/update/transcript-speaker', route(renameSpeakers));
  api.post('/database/update/transcript-content', route(updateContent));
  api.get('/database/recording/:id/attachments', route(listAttachments));
  api.post('/database/recording/:id/attachments', route(addAttachment));
  api.delete('/database/recording/:id/attachments/:attachmentId', route(deleteAttachment));
  api.get('/database/stats', route(monthStats));
  api.post('/database/recording-time/discarded', route(recordDiscardedTime));
}
