import { type Ctx, digest, randomToken } from './context.ts';
import { blobUrl } from './files.ts';
import type { User } from './state.ts';

export type UserKind = 'personal' | 'member' | 'admin';

export const normalEmail = (email: string) => email.trim().toLowerCase();
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function findUserByEmail(ctx: Ctx, email: string): User | undefined {
  const e = normalEmail(email);
  return ctx.data.users.find((u) => u.email === e);
}

export function createUser(ctx: Ctx, fields: { name: string; email: string; kind?: UserKind; tandc?: boolean; organization_id?: number | null }): User {
  const kind = fields.kind ?? 'personal';
  const org = kind === 'personal' ? null : (fields.organization_id ?? ctx.data.organizations[0]?.id ?? null);
  const user: User = {
    id: ctx.data.nextUserId++,
    name: fields.name.trim(),
    email: normalEmail(fields.email),
    profile_pic_blob: null,
    tandc: fields.tandc ?? false,
    tandc_ts: fields.tandc ? ctx.clock.iso() : null,
    effective_plan: kind === 'personal' ? 'free' : 'enterprise',
    role: kind === 'admin' ? 'enterprise_admin' : kind === 'member' ? 'enterprise_member' : 'user',
    is_admin: false,
    is_enterprise_admin: kind === 'admin',
    organization_id: org,
    created_at: ctx.clock.iso(),
    email_notifications: false,
    scheduled_for_deletion_at: null,
    drives: { google: false, onedrive: false },
  };
  ctx.data.users.push(user);
  ctx.changed();
  return user;
}

// URLs are made at answer time: the port may differ from run to run.
export function publicUser(ctx: Ctx, u: User): Record<string, unknown> {
  const { drives: _drives, scheduled_for_deletion_at: _deleted, email_notifications: _notify, profile_pic_blob, ...rest } = u;
  return { ...rest, profile_pic_url: blobUrl(ctx, profile_pic_blob) };
}

// The token is handed out once; only its digest is kept.
export function issueSession(ctx: Ctx, user: User): string {
  const token = randomToken(32);
  ctx.data.sessions.push({ digest: digest(token), user_id: user.id, created_at: ctx.clock.iso() });
  ctx.changed();
  return token;
}

export const isMember = (u: User) => u.effective_plan === 'enterprise' && u.organization_id !== null;
export const organizationOf = (ctx: Ctx, u: User) => (u.organization_id === null ? undefined : ctx.data.organizations.find((o) => o.id === u.organization_id));
