import type { FastifyInstance } from 'fastify';
import type { Ctx } from './context.ts';
import { blobUrl, saveBlob } from './files.ts';
import { type Handler, asObject, badRequest, envelope, optionalString, requireString, routesOf } from './http.ts';
import { partsOf, requireFile } from './multipart.ts';
import { EMAIL_PATTERN, publicUser } from './users.ts';

const CONTACT_TYPES = ['INQUIRY', 'BUG', 'COMPLAINT', 'FEATURE', 'BILLING'];

const updateUserDetails: Handler = async (ctx, req) => {
  const name = requireString(asObject(req.body), 'name').trim();
  if (name.length > 100) throw badRequest('Name is too long', 'VALIDATION_ERROR', 'Use at most 100 characters.');
  req.user!.name = name;
  ctx.changed();
  return envelope(publicUser(ctx, req.user!));
};

const setProfilePicture: Handler = async (ctx, req) => {
  const pic = requireFile(partsOf(req), 'profile_pic');
  if (!pic.contentType.startsWith('image/')) throw badRequest('The profile picture must be an image', 'VALIDATION_ERROR');
  if (pic.bytes.length === 0) throw badRequest('The profile picture is empty', 'VALIDATION_ERROR');
  const blob = saveBlob(ctx, pic.bytes, pic.filename, pic.contentType);
  ctx.store.dropBlob(req.user!.profile_pic_blob);
  req.user!.profile_pic_blob = blob.id;
  ctx.changed();
  return envelope({ profile_pic_url: blobUrl(ctx, blob.id) });
};

// The account is only scheduled for deletion (support can restore it); its sessions end now.
const scheduleAccountDeletion: Handler = async (ctx, req) => {
  const user = req.user!;
  user.scheduled_for_deletion_at = ctx.clock.iso();
  ctx.data.sessions = ctx.data.sessions.filter((s) => s.user_id !== user.id);
  ctx.changed();
  return envelope({ message: 'Account scheduled for deletion' });
};

const getNotificationPreferences: Handler = async (_ctx, req) => envelope({ email_notifications: req.user!.email_notifications });

const setNotificationPreferences: Handler = async (ctx, req) => {
  const v = asObject(req.body).email_notifications;
  if (typeof v !== 'boolean') throw badRequest('email_notifications must be true or false', 'VALIDATION_ERROR');
  req.user!.email_notifications = v;
  ctx.changed();
  return envelope({ email_notifications: v });
};

const sendContactMessage: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const name = requireString(body, 'name', { allowEmpty: true });
  const email = requireString(body, 'email').trim();
  const message = requireString(body, 'message');
  const platform = requireString(body, 'platform');
  const type = requireString(body, 'type');
  const phone = optionalString(body, 'phone') ?? null;
  if (!EMAIL_PATTERN.test(email)) throw badRequest('Invalid email address', 'VALIDATION_ERROR');
  if (!CONTACT_TYPES.includes(type)) throw badRequest(`type must be one of ${CONTACT_TYPES.join(', ')}`, 'VALIDATION_ERROR');
  if (message.length > 5000) throw badRequest('The message is too long', 'VALIDATION_ERROR', 'Use at most 5000 characters.');
  ctx.data.contactMessages.push({ user_id: req.user!.id, name, email, message, platform, type, phone, at: ctx.clock.iso() });
  ctx.changed();
  return { success: true, message: 'Thanks for reaching out. We will get back to you soon.' };
};

export function registerAccount(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  api.post('/database/update/user-details', route(updateUserDetails));
  api.post('/auth/profile-picture', route(setProfilePicture));
  api.delete('/auth/account', route(scheduleAccountDeletion));
  api.get('/auth/notification-preferences', route(getNotificationPreferences));
  api.put('/auth/notification-preferences', route(setNotificationPreferences));
  api.post('/contact', route(sendContactMessage));
}
