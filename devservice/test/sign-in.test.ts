import assert from 'node:assert/strict';
import { test } from 'node:test';
import { start } from './helpers.ts';

const s = await start();

async function lastCode(email: string): Promise<string> {
  const { messages } = await s.control(`/outbox?to=${encodeURIComponent(email)}`);
  return messages.at(-1).code;
}

const verify = (email: string, otp_code: string, purpose = 'login') =>
  s.api('/auth/verify-otp', { method: 'POST', json: { email, otp_code, purpose } });

test('registration then login: codes from the outbox, token works, code is single use', async () => {
  const email = 'new.person@example.test';
  const reg = await s.api('/database/register', { method: 'POST', json: { name: 'New Person', email } });
  assert.equal(reg.status, 200);
  const signupCode = await lastCode(email);
  assert.match(signupCode, /^\d{4}$/);

  const ok = await verify(email, signupCode, 'signup');
  assert.equal(ok.status, 200);
  const { data } = await ok.json();
  assert.equal(data.user.email, email);
  assert.equal(data.user.name, 'New Person');
  assert.equal(data.user.tandc, false);

  const me = await s.api('/table/user_data', { token: data.token });
  assert.equal((await me.json()).data.data.email, email);
  assert.equal((await s.api('/table/user_data')).status, 401);
  assert.equal((await s.api('/table/user_data', { token: 'not-a-token' })).status, 401);

  const again = await verify(email, signupCode, 'signup');
  assert.equal(again.status, 400);
  assert.equal((await again.json()).data.error_code, 'OTP_EXPIRED');

  // The address is matched without regard to blanks and case, as users type it.
  assert.equal((await s.api('/database/login', { method: 'POST', json: { email: `  ${email.toUpperCase()} ` } })).status, 200);
  const loginCode = await lastCode(email);
  // A code belongs to its purpose.
  assert.equal((await verify(email, loginCode, 'signup')).status, 400);
  assert.equal((await verify(email, loginCode)).status, 200);
});

test('a code expires after ten minutes of the service clock', async () => {
  const email = 'clock@example.test';
  await s.control('/users', { json: { email } });
  await s.api('/database/login', { method: 'POST', json: { email } });
  const code = await lastCode(email);
  await s.control('/clock', { json: { advance_ms: 10 * 60 * 1000 } });
  try {
    const res = await verify(email, code);
    assert.equal(res.status, 400);
    const body = await res.json();
    assert.equal(body.message, 'OTP has expired');
    assert.equal(body.data.error_code, 'OTP_EXPIRED');
  } finally {
    await s.control('/clock', { json: { real: true } });
  }
});

test('wrong codes: error bodies, then 429 after five tries, even for the right code', async () => {
  const email = 'guess@example.test';
  await s.control('/users', { json: { email } });
  await s.api('/database/login', { method: 'POST', json: { email } });
  const code = await lastCode(email);
  const wrong = code === '0000' ? '0001' : '0000';
  for (let i = 1; i <= 4; i++) {
    const res = await verify(email, wrong);
    assert.equal(res.status, 400);
    assert.equal((await res.json()).data.error_code, 'INVALID_OTP');
  }
  const fifth = await verify(email, wrong);
  assert.equal(fifth.status, 429);
  assert.equal((await fifth.json()).data.error_code, 'RATE_LIMIT_EXCEEDED');
  assert.equal((await verify(email, code)).status, 429);

  // A new code lifts the lock.
  await s.api('/auth/resend-otp', { method: 'POST', json: { email, purpose: 'login' } });
  assert.equal((await verify(email, await lastCode(email))).status, 200);
});

test('sending codes is rate limited per address', async () => {
  const email = 'flood@example.test';
  await s.control('/users', { json: { email } });
  const statuses = [];
  for (let i = 0; i < 6; i++) statuses.push((await s.api('/database/login', { method: 'POST', json: { email } })).status);
  assert.deepEqual(statuses, [200, 200, 200, 200, 200, 429]);
});

test('refusals carry a message and an error_code', async () => {
  const cases = [
    { path: '/database/login', json: { email: 'nobody@example.test' }, status: 404, code: 'ACCOUNT_NOT_CREATED' },
    { path: '/database/login', json: { email: 'no-at-sign' }, status: 400, code: 'INVALID_EMAIL' },
    { path: '/database/register', json: { name: 'X', email: 'guess@example.test' }, status: 409, code: 'ACCOUNT_EXISTS' },
    { path: '/auth/verify-otp', json: { email: 'guess@example.test', otp_code: '1234', purpose: 'other' }, status: 400, code: 'VALIDATION_ERROR' },
  ];
  for (const c of cases) {
    const res = await s.api(c.path, { method: 'POST', json: c.json });
    assert.equal(res.status, c.status, c.path);
    const body = await res.json();
    assert.equal(typeof body.message, 'string');
    assert.equal(body.data.error_code, c.code);
  }
});

test('a deleted account is scheduled for deletion and names the support address', async () => {
  const token = await s.signIn('leaving@example.test');
  assert.equal((await s.api('/auth/account', { method: 'DELETE', token })).status, 200);
  assert.equal((await s.api('/table/user_data', { token })).status, 401);
  const res = await s.api('/database/login', { method: 'POST', json: { email: 'leaving@example.test' } });
  assert.equal(res.status, 403);
  const { message } = await res.json();
  assert.match(message, /scheduled for deletion/);
  assert.match(message, /support@example\.test/);
});
