import type { FastifyInstance } from 'fastify';
import { type Ctx, randomToken } from './context.ts';
import { type Handler, envelope, forbidden, routesOf } from './http.ts';
import type { User } from './state.ts';
import { isMember, organizationOf } from './users.ts';

const CONSENT_TTL_MS = 10 * 60 * 1000;
const DRIVES = { google: 'Google Drive', onedrive: 'OneDrive' } as const;
type Drive = keyof typeof DRIVES;

// Whether recordings of this user can be stored on that drive: the user's own drive, or the
// organisation's drive of that kind.
export function driveConnected(ctx: Ctx, user: User, drive: Drive): boolean {
  if (user.drives[drive]) return true;
  const org = organizationOf(ctx, user);
  return !!org && org.storage.connected && org.storage.provider === (drive === 'google' ? 'google_drive' : 'onedrive');
}

const driveStatus =
  (drive: Drive): Handler =>
  async (_ctx, req) =>
    envelope({ connected: req.user!.drives[drive], provider: drive });

const authorizeDrive =
  (drive: Drive): Handler =>
  async (ctx, req) => {
    const nonce = randomToken(18);
    ctx.consents.set(nonce, { user_id: req.user!.id, drive, expires_at: ctx.clock.now() + CONSENT_TTL_MS });
    return envelope({ authorization_url: `${ctx.origin}/oauth/${drive}/consent?state=${nonce}` });
  };

const disconnectDrive =
  (drive: Drive): Handler =>
  async (ctx, req) => {
    req.user!.drives[drive] = false;
    ctx.changed();
    return envelope({ connected: false });
  };

const organizationStorage: Handler = async (ctx, req) => {
  const org = organizationOf(ctx, req.user!);
  if (!org || !isMember(req.user!)) throw forbidden('You are not a member of an organization', 'NOT_ORGANIZATION_MEMBER');
  return envelope({ ...org.storage });
};

const recordingPolicy: Handler = async (ctx, req) => {
  const org = isMember(req.user!) ? organizationOf(ctx, req.user!) : undefined;
  return org ? { ...org.policy } : { must_use_cloud: false, mobile_provider: null, storage_label: '', managed_storage: false };
};

const organizationMembers: Handler = async (ctx, req) => {
  const me = req.user!;
  const org = organizationOf(ctx, me);
  if (!org || !me.is_enterprise_admin) throw forbidden('Only organization admins can list members', 'NOT_ORGANIZATION_ADMIN');
  const members = ctx.data.users
    .filter((u) => u.organization_id === org.id && !u.scheduled_for_deletion_at)
    .map((u) => ({ id: u.id, name: u.name, email: u.email, role: u.role }));
  const invited = (org.invitations ?? []).map((i) => ({ ...i }));
  return envelope({ success: true, members: [...members, ...invited], organization_created_at: org.created_at });
};

export function registerDrives(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  for (const drive of Object.keys(DRIVES) as Drive[]) {
    api.get(`/auth/${drive}/status`, route(driveStatus(drive)));
    api.get(`/auth/${drive}/authorize`, route(authorizeDrive(drive)));
    api.delete(`/auth/${drive}/disconnect`, route(disconnectDrive(drive)));
  }
  api.get('/enterprise/cloud/status', route(organizationStorage));
  api.get('/enterprise/recording/policy', route(recordingPolicy));
  api.get('/enterprise/members', route(organizationMembers));
}

const consentPage = (title: string, text: string) =>
  `<!doctype html><meta charset="utf-8"><title>${title}</title><body style="font-family:sans-serif;margin:3em"><h1>${title}</h1><p>${text}</p></body>`;

// The page an authorisation URL opens in the system browser: it stands in for the provider's
// consent screen and connects the drive at once.
const consent: Handler<{ Params: { drive: string }; Querystring: { state?: string } }> = async (ctx, req, reply) => {
  const nonce = req.query.state ?? '';
  const asked = ctx.consents.get(nonce);
  ctx.consents.delete(nonce);
  reply.type('text/html; charset=utf-8');
  if (!asked || asked.drive !== req.params.drive || ctx.clock.now() > asked.expires_at) {
    return reply.code(400).send(consentPage('Link expired', 'This authorisation link is invalid or was already used. Start the connection again from the app.'));
  }
  const user = ctx.data.users.find((u) => u.id === asked.user_id);
  if (!user) return reply.code(400).send(consentPage('Account not found', 'The account that asked for this connection no longer exists.'));
  user.drives[asked.drive] = true;
  ctx.changed();
  const name = DRIVES[asked.drive];
  return consentPage(`${name} connected`, `${name} is now connected to ${user.email}. You can close this window and return to the app.`);
};

export function registerConsentPage(app: FastifyInstance, ctx: Ctx): void {
  app.get('/oauth/:drive/consent', routesOf(ctx)(consent));
}
