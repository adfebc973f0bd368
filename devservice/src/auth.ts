import type { FastifyInstance } from 'fastify';
import { randomInt } from 'node:crypto';
import { type Ctx, digest } from './context.ts';
import { type Handler, ServiceError, asObject, badRequest, envelope, requireString, routesOf } from './http.ts';
import { EMAIL_PATTERN, createUser, findUserByEmail, issueSession, normalEmail, publicUser } from './users.ts';

export const OTP_TTL_MS = 10 * 60 * 1000;
export const OTP_MAX_WRONG = 5;
export const OTP_SENDS_PER_WINDOW = 5;
const SEND_WINDOW_MS = 10 * 60 * 1000;
const PURPOSES = ['login', 'signup'] as const;
type Purpose = (typeof PURPOSES)[number];

const rateLimited = () =>
  new ServiceError(429, 'Too many requests', 'RATE_LIMIT_EXCEEDED', 'Too many attempts. Please wait a few minutes and try again.');

function checkedEmail(body: Record<string, unknown>): string {
  const email = normalEmail(requireString(body, 'email'));
  if (!EMAIL_PATTERN.test(email)) throw badRequest('Invalid email address', 'INVALID_EMAIL', 'Please enter a valid email address.');
  return email;
}

function checkedPurpose(body: Record<string, unknown>): Purpose {
  const p = body.purpose;
  if (typeof p !== 'string' || !PURPOSES.includes(p as Purpose)) {
    throw badRequest('purpose must be "login" or "signup"', 'VALIDATION_ERROR');
  }
  return p as Purpose;
}

// A new code replaces any earlier one for the same address and purpose. Sending is rate
// limited per address and purpose, so the outbox cannot be flooded.
function sendCode(ctx: Ctx, email: string, purpose: Purpose): void {
  const key = `${purpose}:${email}`;
  const now = ctx.clock.now();
  const recent = (ctx.otpSends.get(key) ?? []).filter((t) => now - t < SEND_WINDOW_MS);
  if (recent.length >= OTP_SENDS_PER_WINDOW) throw rateLimited();
  recent.push(now);
  ctx.otpSends.set(key, recent);

  const code = String(randomInt(0, 10_000)).padStart(4, '0');
  ctx.otps.set(key, { digest: digest(`${key}:${code}`), expires_at: now + OTP_TTL_MS, wrong: 0, locked: false });
  const message = {
    id: ++ctx.outboxSeq,
    to: email,
    purpose,
    code,
    subject: 'Your verification code',
    text: `Your verification code is ${code}. It expires in 10 minutes.`,
    sent_at: ctx.clock.iso(),
  };
  ctx.outbox.push(message);
  ctx.options.log(`[outbox] to=${email} purpose=${purpose} code=${code}`);
}

function scheduledForDeletion(ctx: Ctx): ServiceError {
  return new ServiceError(
    403,
    `This account is scheduled for deletion. To restore it, contact ${ctx.options.supportAddress}.`,
    'ACCOUNT_SCHEDULED_FOR_DELETION',
  );
}

const requestLoginCode: Handler = async (ctx, req) => {
  const email = checkedEmail(asObject(req.body));
  const user = findUserByEmail(ctx, email);
  if (!user) throw new ServiceError(404, 'Account not found', 'ACCOUNT_NOT_CREATED');
  if (user.scheduled_for_deletion_at) throw scheduledForDeletion(ctx);
  sendCode(ctx, email, 'login');
  return envelope({ email, message: 'OTP sent to your email' });
};

const requestRegistration: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const name = requireString(body, 'name').trim();
  const email = checkedEmail(body);
  if (name.length > 100) throw badRequest('Name is too long', 'VALIDATION_ERROR', 'Use at most 100 characters.');
  const existing = findUserByEmail(ctx, email);
  if (existing?.scheduled_for_deletion_at) throw scheduledForDeletion(ctx);
  if (existing) throw new ServiceError(409, 'An account with this email already exists', 'ACCOUNT_EXISTS', 'This email is already registered. Please log in.');
  sendCode(ctx, email, 'signup');
  ctx.data.registrations = ctx.data.registrations.filter((r) => r.email !== email);
  ctx.data.registrations.push({ email, name, created_at: ctx.clock.iso() });
  ctx.changed();
  return envelope({ email, message: 'OTP sent to your email' });
};

const resendCode: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const email = checkedEmail(body);
  const purpose = checkedPurpose(body);
  const known = purpose === 'login' ? findUserByEmail(ctx, email) : ctx.data.registrations.find((r) => r.email === email);
  if (!known) throw new ServiceError(404, purpose === 'login' ? 'Account not found' : 'No registration in progress for this email', purpose === 'login' ? 'ACCOUNT_NOT_CREATED' : 'NOT_FOUND');
  sendCode(ctx, email, purpose);
  return { success: true, message: 'OTP resent' };
};

const verifyCode: Handler = async (ctx, req) => {
  const body = asObject(req.body);
  const email = checkedEmail(body);
  const purpose = checkedPurpose(body);
  const code = requireString(body, 'otp_code');
  const key = `${purpose}:${email}`;
  const otp = ctx.otps.get(key);
  if (otp?.locked) throw rateLimited();
  if (!otp || ctx.clock.now() >= otp.expires_at) {
    ctx.otps.delete(key);
    throw badRequest('OTP has expired', 'OTP_EXPIRED', 'The code has expired or was already used. Request a new one.');
  }
  if (digest(`${key}:${code}`) !== otp.digest) {
    otp.wrong += 1;
    if (otp.wrong >= OTP_MAX_WRONG) {
      otp.locked = true;
      throw rateLimited();
    }
    throw badRequest('Invalid OTP', 'INVALID_OTP', 'The code is incorrect.');
  }
  ctx.otps.delete(key);

  let user = findUserByEmail(ctx, email);
  if (purpose === 'signup') {
    const reg = ctx.data.registrations.find((r) => r.email === email);
    ctx.data.registrations = ctx.data.registrations.filter((r) => r.email !== email);
    if (!user) user = createUser(ctx, { name: reg?.name ?? email.split('@')[0] ?? email, email });
  }
  if (!user) throw new ServiceError(404, 'Account not found', 'ACCOUNT_NOT_CREATED');
  if (user.scheduled_for_deletion_at) throw scheduledForDeletion(ctx);
  return envelope({ token: issueSession(ctx, user), user: publicUser(ctx, user) });
};

const acceptTerms: Handler = async (ctx, req) => {
  const user = req.user!;
  user.tandc = true;
  user.tandc_ts = ctx.clock.iso();
  ctx.changed();
  return envelope({ tandc: true, tandc_ts: user.tandc_ts });
};

// The service nests its envelope here; the client unwraps twice.
const userData: Handler = async (ctx, req) => envelope(envelope(publicUser(ctx, req.user!)));

export function registerAuth(api: FastifyInstance, ctx: Ctx): void {
  const route = routesOf(ctx);
  const open = { config: { public: true } };
  api.post('/database/login', open, route(requestLoginCode));
  api.post('/database/register', open, route(requestRegistration));
  api.post('/auth/resend-otp', open, route(resendCode));
  api.post('/auth/verify-otp', open, route(verifyCode));
  api.post('/database/accept-tandc', route(acceptTerms));
  api.get('/table/user_data', route(userData));
}
