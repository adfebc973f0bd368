import type { FastifyInstance } from 'fastify';
import { type Ctx, randomHex } from './context.ts';
import { hearAudio, UndecodableAudio } from './decoding.ts';
import { saveBlob } from './files.ts';
import { type Handler, asObject, badRequest, conflict, envelope, notFound, requireNumber, requireString, routesOf } from './http.ts';
import { field, partsOf, requireField, requireFile } from './multipart.ts';
import type { ImportJob, User } from './state.ts';

const EXTENSIONS = ['wav', 'mp3', 'm4a'];
const MAX_IMPORT_BYTES = 1_073_741_824;
// A job walks through these, one per status poll.
const RUNNING = ['queued', 'processing', 'transcribing'];

const isActive = (j: ImportJob) => !j.discarded && !j.saved && j.status !== 'failed';
const isRunning = (j: ImportJob) => isActive(j) && RUNNING.includes(j.status);

// Decodings under way, by job id; a finished one leaves what it heard on the job.
const hearings = new Map<string, Promise<void>>();

function hear(ctx: Ctx, job: ImportJob): void {
  if (job.heard || hearings.has(job.job_id)) return;
  const bytes = ctx.store.blobBytes(job.audio_blob);
  const heard = bytes ? hearAudio(bytes) : Promise.reject(new UndecodableAudio('The audio file of this import is gone.'));
  const done = heard
    .then(
      (h) => {
        job.heard = { duration_seconds: h.duration_seconds, transcript: h.stretches.map((s, i) => [s.start, s.end, `Speaker ${(i % 2) + 1}`, s.text]) };
      },
      (error: unknown) => {
        job.heard = { error_detail: error instanceof UndecodableAudio ? error.message : `The audio could not be decoded: ${String(error)}` };
      },
    )
    .finally(() => {
      hearings.delete(job.job_id);
      ctx.changed();
    });
  hearings.set(job.job_id, done);
}

function startJob(ctx: Ctx, user: User, bytes: Buffer, fileName: string, language: string, key: string): Record<string, unknown> {
  const seen = ctx.data.idempotency.find((i) => i.key === key && i.user_id === user.id && i.route === 'import');
  if (seen) return seen.answer as Record<string, unknown>;
  if (ctx.data.importJobs.some((j) => j.user_id === user.id && isRunning(j))) {
    throw conflict('Another upload is still being transcribed. Finish or discard it first.', 'IMPORT_IN_PROGRESS');
  }
  const blob = saveBlob(ctx, bytes, fileName);
  const job: ImportJob = {
    job_id: `pr_${randomHex(8)}`,
    user_id: user.id,
    file_name: fileName,
    language,
    audio_blob: blob.id,
    status: 'queued',
    polls: 0,
    created_at: ctx.clock.iso(),
    discarded: false,
    saved: false,
  };
  ctx.data.importJobs.push(job);
  hear(ctx, job);
  const answer = envelope({ job_id: job.job_id, status: job.status });
  ctx.data.idempotency.push({ key, user_id: user.id, route: 'import', answer });
  ctx.changed();
  return answer;
}

function jobStatus(ctx: Ctx, job: ImportJob): Record<string, unknown> {
  const base = { job_id: job.job_id, file_name: job.file_name, language: job.language, created_at: job.created_at };
  const heard = job.heard;
  if ((job.status !== 'complete' && job.status !== 'failed') || !heard) return { ...base, status: job.status };
  if ('error_detail' in heard) return { ...base, status: 'failed', error_detail: heard.error_detail };
  return { ...base, status: 'complete', ...heard };
}

function ownJob(ctx: Ctx, user: User, id: string): ImportJob {
  const job = ctx.data.importJobs.find((j) => j.job_id === id && j.user_id === user.id);
  if (!job) throw notFound('Import job');
  return job;
}

const activeJob: Handler = async (ctx, req) => {
  const job = ctx.data.importJobs.filter((j) => j.user_id === req.user!.id && isActive(j)).at(-1);
  return envelope(job ? { job_id: job.job_id, status: job.status, file_name: job.file_name, created_at: job.created_at } : {});
};

const pollJob: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const job = ownJob(ctx, req.user!, req.params.id);
  if (job.discarded) throw conflict('This import was discarded', 'IMPORT_DISCARDED');
  job.polls += 1;
  const i = RUNNING.indexOf(job.status);
  const next = i >= 0 ? (RUNNING[i + 1] ?? 'done') : null;
  if (next === 'done') {
    // A long file may still be decoding: the job stays at its last step until it is heard.
    hear(ctx, job);
    if (job.heard) job.status = 'error_detail' in job.heard ? 'failed' : 'complete';
  } else if (next) {
    job.status = next;
  }
  ctx.changed();
  return envelope(jobStatus(ctx, job));
};

const discardJob: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const job = ownJob(ctx, req.user!, req.params.id);
  job.discarded = true;
  ctx.changed();
  return envelope({ job_id: job.job_id, discarded: true });
};

const uploadWhole: Handler = async (ctx, req) => {
  const parts = partsOf(req);
  const file = requireFile(parts, 'audio_file');
  const name = requireField(parts, 'file_name').trim() || file.filename;
  const ext = name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '';
  if (!EXTENSIONS.includes(ext)) throw badRequest('Unsupported file type. Use WAV, MP3 or M4A.', 'UNSUPPORTED_FILE_TYPE');
  if (file.bytes.length === 0) throw badRequest('The audio file is empty', 'VALIDATION_ERROR');
  return startJob(ctx, req.user!, file.bytes, name, field(parts, 'language') || 'english', requireField(parts, 'idempotency_key'));
};

const initChunked: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const totalChunks = requireNumber(body, 'total_chunks', { min: 1 });
  const totalSize = requireNumber(body, 'total_size_bytes', { min: 1 });
  const ext = requireString(body, 'file_extension').toLowerCase().replace(/^\./, '');
  const original = requireString(body, 'original_filename');
  if (body.purpose !== 'prerecorded') throw badRequest('purpose must be "prerecorded"', 'VALIDATION_ERROR');
  if (!Number.isInteger(totalChunks) || !Number.isInteger(totalSize)) throw badRequest('Chunk count and size must be whole numbers', 'VALIDATION_ERROR');
  if (totalSize > MAX_IMPORT_BYTES) throw badRequest('That file is larger than the 1 GB limit.', 'FILE_TOO_LARGE');
  if (!EXTENSIONS.includes(ext)) throw badRequest('Unsupported file type. Use WAV, MP3 or M4A.', 'UNSUPPORTED_FILE_TYPE');
  const upload_id = `up_${randomHex(10)}`;
  ctx.data.chunkedUploads.push({
    upload_id,
    user_id: req.user!.id,
    total_chunks: totalChunks,
    total_size_bytes: totalSize,
    file_extension: ext,
    original_filename: original,
    language: typeof body.language === 'string' && body.language ? body.language : 'english',
    chunks: {},
    combined_blob: null,
    combined_file_path: null,
  });
  ctx.changed();
  return envelope({ upload_id, total_chunks: totalChunks });
};

const uploadChunk: Handler = async (ctx, req) => {
  const parts = partsOf(req);
  const up = ctx.data.chunkedUploads.find((u) => u.upload_id === requireField(parts, 'upload_id') && u.user_id === req.user!.id);
  if (!up) throw notFound('Upload');
  if (up.combined_file_path) throw conflict('This upload is already complete');
  const index = Number(requireField(parts, 'chunk_index'));
  if (!Number.isInteger(index) || index < 0 || index >= up.total_chunks) throw badRequest(`chunk_index must be from 0 to ${up.total_chunks - 1}`, 'VALIDATION_ERROR');
  const last = requireField(parts, 'is_last_chunk');
  if (last !== 'true' && last !== 'false') throw badRequest('is_last_chunk must be "true" or "false"', 'VALIDATION_ERROR');
  const chunk = requireFile(parts, 'chunk_file');
  if (chunk.bytes.length === 0) throw badRequest('The chunk is empty', 'VALIDATION_ERROR');
  if (up.chunks[index]) ctx.store.dropBlob(up.chunks[index]);
  up.chunks[index] = saveBlob(ctx, chunk.bytes, `chunk-${index}`).id;
  ctx.changed();
  if (last === 'false') return envelope({ upload_id: up.upload_id, chunk_index: index, received: true });

  const pieces: Buffer[] = [];
  for (let i = 0; i < up.total_chunks; i++) {
    const id = up.chunks[i];
    const bytes = id ? ctx.store.blobBytes(id) : null;
    if (!bytes) throw badRequest(`Chunk ${i} is missing`, 'CHUNK_MISSING');
    pieces.push(bytes);
  }
  const whole = Buffer.concat(pieces);
  if (whole.length !== up.total_size_bytes) {
    throw badRequest(`The chunks hold ${whole.length} bytes, not the announced ${up.total_size_bytes}`, 'SIZE_MISMATCH');
  }
  for (const id of Object.values(up.chunks)) ctx.store.dropBlob(id);
  up.chunks = {};
  up.combined_blob = saveBlob(ctx, whole, up.original_filename).id;
  up.combined_file_path = `uploads/${up.upload_id}/combined.${up.file_extension}`;
  ctx.changed();
  return envelope({ upload_id: up.upload_id, chunk_index: index, combined_file_path: up.combined_file_path });
};

const finishChunked: Handler = async (ctx, req) => {
  const parts = partsOf(req);
  const path = requireField(parts, 'combined_file_path');
  const up = ctx.data.chunkedUploads.find((u) => u.combined_file_path === path && u.user_id === req.user!.id);
  const bytes = up?.combined_blob ? ctx.store.blobBytes(up.combined_blob) : null;
  if (!up || !bytes) throw notFound('Combined upload');
  const name = requireField(parts, 'file_name').trim() || up.original_filename;
  return startJob(ctx, req.user!, bytes, name, field(parts, 'language') || up.language, requireField(parts, 'idempotency_key'));
};

export function registerImport(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  api.get('/database/pre-recorded/active', route(activeJob));
  api.get('/database/pre-recorded/:id/status', route(pollJob));
  api.post('/database/pre-recorded/:id/discard', route(discardJob));
  api.post('/database/pre-recorded/upload', route(uploadWhole));
  api.post('/file/chunked/init', route(initChunked));
  api.post('/file/chunked/upload', route(uploadChunk));
  api.post('/database/pre-recorded/upload-chunked', route(finishChunked));
}
