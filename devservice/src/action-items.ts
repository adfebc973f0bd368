import type { FastifyInstance } from 'fastify';
import type { Ctx } from './context.ts';
import { type Handler, asObject, badRequest, conflict, envelope, forbidden, notFound, optionalString, positiveInt, routesOf } from './http.ts';
import type { ActionItem, Recording, User } from './state.ts';

const DAY = /^\d{4}-\d{2}-\d{2}$/;
const DUE = /\b(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}):(\d{2}))?\b/;

// A deadline written in the item's own text ("... by 2026-03-05" or "... 2026-03-05 14:30").
export function dueOf(text: string): Pick<ActionItem, 'due_at' | 'deadline_specificity'> {
  const m = DUE.exec(text);
  if (!m) return { due_at: null, deadline_specificity: null };
  const at = m[2] ? `${m[1]}T${m[2]}:${m[3]}:00.000Z` : `${m[1]}T23:59:59.000Z`;
  if (Number.isNaN(Date.parse(at)) || new Date(at).toISOString().slice(0, 10) !== m[1]) return { due_at: null, deadline_specificity: null };
  return { due_at: at, deadline_specificity: m[2] ? 'datetime' : 'date_only' };
}

// The tracker follows the latest action-item list stored for a recording: items whose text
// stays keep their state (completion, reopening); new texts become new items.
export function syncActionItems(ctx: Ctx, recording: Recording, texts: string[] | null): void {
  const list = (texts ?? []).map((t) => t.trim()).filter(Boolean);
  const current = ctx.data.actionItems.filter((a) => a.recording_id === recording.id && a.user_id === recording.user_id);
  const kept = current.filter((a) => list.includes(a.action_item_text));
  const others = ctx.data.actionItems.filter((a) => !(a.recording_id === recording.id && a.user_id === recording.user_id));
  const fresh: ActionItem[] = [];
  for (const text of new Set(list)) {
    const existing = kept.find((a) => a.action_item_text === text);
    fresh.push(
      existing ?? {
        id: ctx.data.nextActionItemId++,
        user_id: recording.user_id,
        recording_id: recording.id,
        action_item_text: text,
        ...dueOf(text),
        completed_at: null,
        completed_late: false,
        completion_note: null,
        reopened_at: null,
        reopened_by_email: null,
        reopen_reason: null,
        created_at: ctx.clock.iso(),
      },
    );
  }
  ctx.data.actionItems = [...others, ...fresh];
  ctx.changed();
}

export function bucketOf(item: ActionItem, now: number): 'pending' | 'overdue' | 'completed' {
  if (item.completed_at) return 'completed';
  return item.due_at && Date.parse(item.due_at) < now ? 'overdue' : 'pending';
}

function visibleOwners(ctx: Ctx, me: User, raw: string | undefined): number[] {
  if (raw === undefined || raw === '') return [me.id];
  const ids = raw.split(',').map((s) => Number(s.trim()));
  if (ids.some((n) => !Number.isInteger(n))) throw badRequest('user_ids must be ids joined by ","', 'VALIDATION_ERROR');
  for (const id of ids) {
    if (id === me.id) continue;
    const other = ctx.data.users.find((u) => u.id === id);
    if (!me.is_enterprise_admin || !other || other.organization_id !== me.organization_id) {
      throw forbidden("You can only see your own action items or those of your organization's members");
    }
  }
  return ids;
}

function itemFor(ctx: Ctx, me: User, id: string): ActionItem {
  const item = ctx.data.actionItems.find((a) => String(a.id) === id);
  const owner = item && ctx.data.users.find((u) => u.id === item.user_id);
  const mayEdit = item && (item.user_id === me.id || (me.is_enterprise_admin && owner?.organization_id === me.organization_id));
  if (!item || !mayEdit) throw notFound('Action item');
  return item;
}

const listActionItems: Handler<{ Querystring: Record<string, string | undefined> }> = async (ctx, req) => {
  const q = req.query;
  const bucket = q.bucket;
  if (bucket !== 'pending' && bucket !== 'overdue' && bucket !== 'completed') {
    throw badRequest('bucket must be pending, overdue or completed', 'VALIDATION_ERROR');
  }
  const page = positiveInt(q.page, 'page', 1);
  const limit = positiveInt(q.limit, 'limit', 50, 200);
  for (const k of ['from_date', 'to_date'] as const) {
    if (q[k] !== undefined && !DAY.test(q[k] as string)) throw badRequest(`${k} must be a day as YYYY-MM-DD`, 'VALIDATION_ERROR');
  }
  const owners = visibleOwners(ctx, req.user!, q.user_ids);
  const now = ctx.clock.now();
  const titles = new Map(ctx.data.recordings.map((r) => [r.id, r] as const));
  const matching = ctx.data.actionItems
    .filter((a) => owners.includes(a.user_id) && titles.has(a.recording_id) && bucketOf(a, now) === bucket)
    .filter((a) => {
      if (!q.from_date && !q.to_date) return true;
      const day = a.due_at?.slice(0, 10);
      return !!day && (!q.from_date || day >= q.from_date) && (!q.to_date || day <= q.to_date);
    })
    .sort((a, b) => (titles.get(b.recording_id)!.created_at.localeCompare(titles.get(a.recording_id)!.created_at)) || a.id - b.id);
  const totalPages = Math.ceil(matching.length / limit);
  const items = matching.slice((page - 1) * limit, page * limit).map((a) => ({
    id: a.id,
    action_item_text: a.action_item_text,
    due_at: a.due_at,
    deadline_specificity: a.deadline_specificity,
    completed_at: a.completed_at,
    completed_late: a.completed_late,
    reopened_at: a.reopened_at,
    reopened_by_email: a.reopened_by_email,
    recording_id: a.recording_id,
    recording_title: titles.get(a.recording_id)!.file_name,
    created_at: a.created_at,
    user_id: a.user_id,
  }));
  return envelope({
    items,
    pagination: { current_page: page, total_pages: totalPages, total_items: matching.length, items_per_page: limit, has_next: page < totalPages },
  });
};

const completeActionItem: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const note = optionalString(asObject(req.body), 'completion_note') ?? '';
  const item = itemFor(ctx, req.user!, req.params.id);
  if (item.completed_at) throw conflict('This action item is already completed');
  const now = ctx.clock.now();
  item.completed_at = new Date(now).toISOString();
  item.completed_late = !!item.due_at && now > Date.parse(item.due_at);
  item.completion_note = note;
  ctx.changed();
  return envelope(item);
};

const reopenActionItem: Handler<{ Params: { id: string } }> = async (ctx, req) => {
  const reason = optionalString(asObject(req.body), 'reopen_reason') ?? '';
  const item = itemFor(ctx, req.user!, req.params.id);
  if (!item.completed_at) throw conflict('This action item is not completed');
  item.completed_at = null;
  item.completed_late = false;
  item.reopened_at = ctx.clock.iso();
  item.reopened_by_email = req.user!.email;
  item.reopen_reason = reason;
  ctx.changed();
  return envelope(item);
};

export function registerActionItems(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  api.get('/action-items', route(listActionItems));
  api.post('/action-items/:id/complete', route(completeActionItem));
  api.post('/action-items/:id/reopen', route(reopenActionItem));
}
