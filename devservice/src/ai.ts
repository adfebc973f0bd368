import type { FastifyInstance } from 'fastify';
import { createHash } from 'node:crypto';
import { stretchesOf } from './audio.ts';
import { decodeWav } from './decoding.ts';
import { type Ctx, randomHex } from './context.ts';
import { safeName, saveBlob } from './files.ts';
import { type Handler, asObject, badRequest, envelope, notFound, optionalString, requireString, routesOf } from './http.ts';
import { partsOf, requireFile } from './multipart.ts';
import type { RefinementJob, Tuple } from './state.ts';

// Meeting "intelligence" that depends only on its input, so tests can assert every answer.

const SPEAKER_PREFIX = /^([^:\n]{1,40}):\s+(.*)$/;
const ACTION_WORDS = /\b(will|todo|to do|action|need to|needs to|should|must|follow up|follow-up)\b/i;
const STOP_WORDS = new Set(['the', 'and', 'for', 'what', 'who', 'when', 'where', 'how', 'why', 'did', 'does', 'was', 'were', 'are', 'about', 'with', 'that', 'this', 'there', 'have', 'has']);

export function transcriptLines(text: string): string[] {
  return text
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean)
    .map((l) => SPEAKER_PREFIX.exec(l)?.[2]?.trim() || l);
}

export function extractActionItems(text: string): string[] {
  const seen = new Set<string>();
  for (const line of transcriptLines(text)) if (ACTION_WORDS.test(line)) seen.add(line);
  return [...seen].slice(0, 10);
}

export function summarize(text: string): { summary: string | null; action_items: string[] } {
  const lines = transcriptLines(text);
  if (lines.length === 0) return { summary: null, action_items: [] };
  const words = lines.join(' ').split(/\s+/).filter(Boolean).length;
  const points = lines.slice(0, 3).map((l) => `- ${l}`).join('\n');
  const summary = `**Summary** (${lines.length} ${lines.length === 1 ? 'line' : 'lines'}, ${words} ${words === 1 ? 'word' : 'words'})\n\n${points}`;
  return { summary, action_items: extractActionItems(text) };
}

export function translate(summary: string, items: string[]): { summary_en: string | null; action_items_en: string[] | null; original_language: string | null } {
  return {
    summary_en: summary.trim() ? `[EN] ${summary}` : null,
    action_items_en: items.length ? items.map((i) => `[EN] ${i}`) : null,
    original_language: null,
  };
}

export const diarize = (segments: { text: string; start: number; end: number }[]): Tuple[] =>
  segments.map((s, i) => [s.start, s.end, `Speaker ${(i % 2) + 1}`, s.text]);

const clockText = (s: number | null) => {
  const t = Math.max(0, Math.floor(s ?? 0));
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')}`;
};

export function chatAnswer(query: string, lines: { text: string; start_time: number | null; speaker: string | null }[] | null): string {
  if (!lines) return 'I can answer questions about a recording once its transcript has been indexed.';
  const words = query
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w.length >= 3 && !STOP_WORDS.has(w));
  const hits = lines.filter((l) => words.some((w) => l.text.toLowerCase().includes(w))).slice(0, 3);
  if (hits.length === 0) return `I couldn't find anything about "${query.trim()}" in this transcript.`;
  const quotes = hits.map((l) => `> [${clockText(l.start_time)}] ${l.speaker ? `${l.speaker}: ` : ''}${l.text}`).join('\n>\n');
  return `Here is what the transcript says:\n\n${quotes}`;
}

const isEnglish = (lang: string | undefined) => !lang || ['english', 'en'].includes(lang.trim().toLowerCase()) || lang.toLowerCase().startsWith('en-');

function optionalLanguage(body: Record<string, unknown>): string | undefined {
  const l = optionalString(body, 'language');
  return l && l.trim() ? l : undefined;
}

const generateSummary: Handler = async (_ctx, req) => {
  const body = asObject(req.body);
  const text = requireString(body, 'transcript_text');
  optionalLanguage(body);
  return envelope(summarize(text));
};

const generateActionItems: Handler = async (_ctx, req) => {
  const text = requireString(asObject(req.body), 'transcript_text');
  return envelope({ action_items: extractActionItems(text) });
};

const translateSummary: Handler = async (_ctx, req) => {
  const body = asObject(req.body);
  const summary = requireString(body, 'summary', { allowEmpty: true });
  const items = body.action_items;
  if (!Array.isArray(items) || items.some((i) => typeof i !== 'string')) throw badRequest('action_items must be a list of texts', 'VALIDATION_ERROR');
  return envelope(translate(summary, items as string[]));
};

const createVectorDb: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const fileName = requireString(body, 'file_name', { allowEmpty: true });
  const raw = body.transcript_data;
  if (!Array.isArray(raw)) throw badRequest('transcript_data must be a list of segments', 'VALIDATION_ERROR');
  const segments = raw.map((s, i) => {
    const o = (s ?? {}) as Record<string, unknown>;
    if (typeof o.text !== 'string') throw badRequest(`transcript_data[${i}].text must be a text`, 'VALIDATION_ERROR');
    const num = (v: unknown) => (typeof v === 'number' ? v : null);
    return { text: o.text, start_time: num(o.start_time), end_time: num(o.end_time), speaker: typeof o.speaker === 'string' ? o.speaker : null };
  });
  const name = `col_${createHash('sha256').update(JSON.stringify([fileName, segments])).digest('hex').slice(0, 16)}`;
  const user = req.user!;
  ctx.data.collections = ctx.data.collections.filter((c) => !(c.name === name && c.user_id === user.id));
  ctx.data.collections.push({ name, user_id: user.id, segments });
  ctx.changed();
  return envelope({ collection_name: name, segments_indexed: segments.length });
};

const chat: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const query = requireString(body, 'query');
  const name = optionalString(body, 'collection_name');
  if (!Array.isArray(body.conversation_history)) throw badRequest('conversation_history must be a list', 'VALIDATION_ERROR');
  let lines = null;
  if (name) {
    const col = ctx.data.collections.find((c) => c.name === name && c.user_id === req.user!.id);
    if (!col) throw notFound('Collection');
    lines = col.segments;
  }
  return envelope({ answer: chatAnswer(query, lines) });
};

const processFile: Handler = async (ctx, req, reply) => {
  const file = requireFile(partsOf(req), 'audio_file');
  if (file.bytes.length === 0) throw badRequest('The audio file is empty', 'VALIDATION_ERROR');
  const filename = `${randomHex(8)}_${safeName(file.filename)}`;
  const blob = saveBlob(ctx, file.bytes, file.filename, file.contentType);
  ctx.data.processedFiles.push({ filename, user_id: req.user!.id, blob: blob.id });
  ctx.changed();
  reply.header('x-filename', filename);
  return envelope({ filename, size: file.bytes.length });
};

const startDiarization: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const user = req.user!;
  const uniqueFilename = requireString(body, 'unique_filename');
  const recordingId = requireString(body, 'recording_id');
  const key = requireString(body, 'idempotency_key');
  const language = optionalString(body, 'content_language');
  const writeSummary = body.write_summary === true;
  const again = ctx.data.refinementJobs.find((j) => j.idempotency_key === key && j.user_id === user.id);
  if (again) return envelope({ job_id: again.job_id, status: again.steps[again.step] });
  const file = ctx.data.processedFiles.find((f) => f.filename === uniqueFilename && f.user_id === user.id);
  if (!file) throw badRequest('Unknown unique_filename: upload the audio first', 'FILE_NOT_FOUND');

  // Prefer the transcript the service already holds; otherwise "hear" the uploaded audio.
  const recording = ctx.data.recordings.find((r) => r.id === recordingId && r.user_id === user.id);
  let base: { text: string; start: number; end: number }[] | null = null;
  if (recording && recording.content.segments.length > 0) {
    base = recording.content.segments.map(([start, end, , text]) => ({ text, start, end }));
  } else {
    const bytes = ctx.store.blobBytes(file.blob);
    const pcm = bytes ? decodeWav(bytes) : null;
    if (pcm) base = stretchesOf(pcm);
  }
  const segments = base ? diarize(base) : [];
  const text = segments.map(([, , speaker, t]) => `${speaker}: ${t}`).join('\n');
  const regenerated = writeSummary && segments.length > 0;
  const sum = regenerated ? summarize(text) : { summary: null, action_items: [] };
  const translated = regenerated && !isEnglish(language) ? translate(sum.summary ?? '', sum.action_items) : null;
  const job: RefinementJob = {
    job_id: `dj_${randomHex(8)}`,
    user_id: user.id,
    recording_id: recordingId,
    idempotency_key: key,
    steps: ['queued', 'diarizing', ...(regenerated ? ['summarizing'] : []), ...(translated ? ['translating'] : []), base ? 'complete' : 'failed'],
    step: 0,
    result: {
      segments,
      summary_regenerated: regenerated,
      summary: regenerated ? sum.summary : null,
      action_items: regenerated ? sum.action_items : null,
      summary_en: translated?.summary_en ?? null,
      action_items_en: translated?.action_items_en ?? null,
      original_language: translated ? (language ?? null) : null,
    },
    error_detail: base ? null : 'The audio could not be decoded: only PCM WAV audio can be refined here.',
    created_at: ctx.clock.iso(),
    acked_at: null,
  };
  ctx.data.refinementJobs.push(job);
  ctx.changed();
  return envelope({ job_id: job.job_id, status: 'queued' });
};

// Each poll moves the job one step on, so clients see every stage in order.
const pollDiarization: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const job = ctx.data.refinementJobs.find((j) => j.job_id === req.params.id && j.user_id === req.user!.id);
  if (!job) throw notFound('Refinement job');
  if (job.step < job.steps.length - 1) job.step += 1;
  ctx.changed();
  const status = job.steps[job.step] as string;
  if (status === 'failed') return envelope({ job_id: job.job_id, status, error_detail: job.error_detail });
  if (status !== 'complete') return envelope({ job_id: job.job_id, status });
  return envelope({ job_id: job.job_id, status, ...job.result });
};

const ackDiarization: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const job = ctx.data.refinementJobs.find((j) => j.job_id === req.params.id && j.user_id === req.user!.id);
  if (!job) throw notFound('Refinement job');
  job.acked_at ??= ctx.clock.iso();
  ctx.changed();
  return envelope({ job_id: job.job_id, acked_at: job.acked_at });
};

export function registerAi(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  api.post('/agent/generate-summary', route(generateSummary));
  api.post('/agent/generate-action-items', route(generateActionItems));
  api.post('/agent/translate', route(translateSummary));
  api.post('/agent/create-vector-db', route(createVectorDb));
  api.post('/agent/chat', route(chat));
  api.post('/file/process', route(processFile));
  api.post('/diarize/jobs', route(startDiarization));
  api.get('/diarize/jobs/:id', route(pollDiarization));
  api.post('/diarize/jobs/:id/ack', route(ackDiarization));
}
