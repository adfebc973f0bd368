import assert from 'node:assert/strict';
import { request } from 'node:http';
import { test } from 'node:test';
import { synthWav } from '../src/audio.ts';
import { start } from './helpers.ts';

const s = await start();
const token = await s.signIn('owner@example.test');

function wavForm(parts: [string, string | [Buffer, string, string?]][]): FormData {
  const form = new FormData();
  for (const [name, v] of parts) {
    if (typeof v === 'string') form.append(name, v);
    else form.append(name, new Blob([new Uint8Array(v[0])], v[2] ? { type: v[2] } : {}), v[1]);
  }
  return form;
}

test('CORS admits the app origins, with preflight, and leaves other origins without grants', async () => {
  for (const origin of ['app://localhost', 'http://localhost:1420', 'http://127.0.0.1:1420']) {
    const pre = await fetch(`${s.base}/api/database/recordings`, {
      method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'GET', 'access-control-request-headers': 'authorization,ngrok-skip-browser-warning,content-type' },
    });
    assert.equal(pre.status, 204, origin);
    assert.equal(pre.headers.get('access-control-allow-origin'), origin);
    assert.match(pre.headers.get('access-control-allow-headers') ?? '', /ngrok-skip-browser-warning/);
    const real = await s.api('/database/recordings', { token, headers: { origin } });
    assert.equal(real.headers.get('access-control-allow-origin'), origin);
    assert.equal(real.headers.get('access-control-expose-headers'), 'x-filename');
  }
  const foreign = await s.api('/database/recordings', { token, headers: { origin: 'http://evil.example' } });
  assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  const noOrigin = await s.api('/database/recordings', { token });
  assert.equal(noOrigin.status, 200);
  assert.equal(noOrigin.headers.get('access-control-allow-origin'), null);
  // The control API refuses anything a page could send.
  assert.equal((await fetch(`${s.base}/__control/outbox`, { headers: { origin: 'app://localhost' } })).status, 403);
});

test('cloud upload: the journal keeps part names in order and no secrets; audio is served with ranges', async () => {
  const since = (await s.control('/journal')).entries.at(-1)?.seq ?? 0;
  const wav = synthWav(2, [[0.5, 1.5]]);
  const transcript = JSON.stringify({ segments: [[0.5, 1.5, '', 'hello there, we will send the notes']], summary: null, action_items: ['Send the notes by 2031-01-15'] });
  const order = ['audio_file', 'file_name', 'file_tags', 'cloud_provider', 'transcript_data', 'duration', 'language', 'idempotency_key', 'existing_recording_id', 'recording_type'];
  const form = () =>
    wavForm([
      ['audio_file', [wav, 'meeting.wav']],
      ['file_name', 'Design review'],
      ['file_tags', 'Team;Review'],
      ['cloud_provider', 's3'],
      ['transcript_data', transcript],
      ['duration', '12.5'],
      ['language', 'english'],
      ['idempotency_key', 'key-1'],
      ['existing_recording_id', 'rec-1'],
      ['recording_type', 'live'],
    ]);
  const first = await s.api('/database/cloud/upload', { method: 'POST', token, body: form() });
  assert.equal(first.status, 200);
  const { data: rec } = await first.json();
  assert.equal(rec.id, 'rec-1');
  assert.equal(rec.duration, 12.5);
  // The same idempotency key gives the same answer and no second recording.
  assert.deepEqual((await (await s.api('/database/cloud/upload', { method: 'POST', token, body: form() })).json()).data, rec);
  const page = (await (await s.api('/database/recordings?page=1&limit=20', { token })).json()).data;
  assert.equal(page.pagination.total_items, 1);

  const [entry] = (await s.control(`/journal?since=${since}&path=/api/database/cloud/upload`)).entries;
  assert.deepEqual(entry.parts.map((p: { name: string }) => p.name), order);
  assert.equal(entry.parts[0].filename, 'meeting.wav');
  assert.equal(entry.parts[0].size, wav.length);
  assert.equal(entry.parts[5].value, '12.5');
  assert.equal(entry.headers.authorization, 'Bearer [redacted]');
  assert.ok(!JSON.stringify(entry).includes(token));

  const content = (await (await s.api('/database/recording/rec-1/platform-s3-access', { token })).json()).data;
  assert.deepEqual(content.transcript_data.action_items, ['Send the notes by 2031-01-15']);
  const whole = await fetch(content.audio_url);
  assert.equal(whole.status, 200);
  assert.equal(whole.headers.get('content-type'), 'audio/wav');
  const part = await fetch(content.audio_url, { headers: { range: 'bytes=4-11' } });
  assert.equal(part.status, 206);
  assert.equal(part.headers.get('content-range'), `bytes 4-11/${wav.length}`);
  assert.deepEqual(Buffer.from(await part.arrayBuffer()), wav.subarray(4, 12));
  assert.equal((await fetch(content.audio_url, { headers: { range: `bytes=${wav.length}-` } })).status, 416);

  // Stored action items reach the tracker, with the deadline read from their text.
  const items = (await (await s.api('/action-items?bucket=pending&page=1&limit=50', { token })).json()).data;
  assert.equal(items.items[0].action_item_text, 'Send the notes by 2031-01-15');
  assert.equal(items.items[0].deadline_specificity, 'date_only');
  assert.equal(items.items[0].recording_title, 'Design review');
});

test('envelopes: wrapped, nested for the user fields, bare where the client accepts either', async () => {
  const user = await (await s.api('/table/user_data', { token })).json();
  assert.equal(user.data.data.email, 'owner@example.test');
  const policy = await (await s.api('/enterprise/recording/policy', { token })).json();
  assert.equal(policy.must_use_cloud, false);
  assert.equal('data' in policy, false);
  const stats = await (await s.api('/database/stats', { token })).json();
  assert.deepEqual(Object.keys(stats.data).sort(), ['monthly_recordings_count', 'recording_time']);
});

test('AI answers depend only on their input', async () => {
  const text = 'Speaker 1: Welcome to the sync.\nSpeaker 2: I will draft the plan by 2031-02-01.\nSpeaker 1: Budget is fine.';
  const post = async (path: string, json: unknown) => (await (await s.api(path, { method: 'POST', token, json })).json()).data;
  const a = await post('/agent/generate-summary', { transcript_text: text });
  assert.deepEqual(await post('/agent/generate-summary', { transcript_text: text, language: 'english' }), a);
  assert.deepEqual(a.action_items, ['I will draft the plan by 2031-02-01.']);
  assert.match(a.summary, /Welcome to the sync\./);
  const t = await post('/agent/translate', { summary: 'Hola', action_items: ['Enviar'] });
  assert.deepEqual([t.summary_en, t.action_items_en], ['[EN] Hola', ['[EN] Enviar']]);
  const { collection_name } = await post('/agent/create-vector-db', { file_name: 'x', transcript_data: [{ text: 'The budget is fine', start_time: 65, end_time: 70, speaker: 'Speaker 1' }] });
  const chat = await post('/agent/chat', { query: 'What about the budget?', collection_name, conversation_history: [], use_rag: true });
  assert.match(chat.answer, /\[1:05\] Speaker 1: The budget is fine/);
});

test('import and refinement jobs move one step per poll and hear "speech N" in the audio', async () => {
  const wav = synthWav(4, [[0.5, 1.5], [2, 3]]);
  const up = await s.api('/database/pre-recorded/upload', {
    method: 'POST',
    token,
    body: wavForm([['audio_file', [wav, 'call.wav']], ['file_name', 'call.wav'], ['language', 'english'], ['idempotency_key', 'imp-1']]),
  });
  const { job_id } = (await up.json()).data;
  const second = await s.api('/database/pre-recorded/upload', {
    method: 'POST',
    token,
    body: wavForm([['audio_file', [wav, 'other.wav']], ['file_name', 'other.wav'], ['idempotency_key', 'imp-2']]),
  });
  assert.equal(second.status, 409);
  const statuses = [];
  let last;
  do {
    last = (await (await s.api(`/database/pre-recorded/${job_id}/status`, { token })).json()).data;
    statuses.push(last.status);
  } while (last.status !== 'complete' && statuses.length < 10);
  assert.deepEqual(statuses, ['processing', 'transcribing', 'complete']);
  assert.equal(last.duration_seconds, 4);
  assert.deepEqual(last.transcript, [
    [0.5, 1.5, 'Speaker 1', 'speech 1'],
    [2, 3, 'Speaker 2', 'speech 2'],
  ]);

  const processed = await s.api('/file/process', { method: 'POST', token, body: wavForm([['audio_file', [wav, 'Design review']]]) });
  const filename = processed.headers.get('x-filename');
  assert.ok(filename);
  const job = (await (await s.api('/diarize/jobs', { method: 'POST', token, json: { unique_filename: filename, recording_id: 'rec-1', write_summary: true, file_name: 'Design review', content_language: 'french', idempotency_key: 'refine-rec-1-1' } })).json()).data;
  const seen = [];
  let j;
  do {
    j = (await (await s.api(`/diarize/jobs/${job.job_id}`, { token })).json()).data;
    seen.push(j.status);
  } while (j.status !== 'complete' && seen.length < 10);
  assert.deepEqual(seen, ['diarizing', 'summarizing', 'translating', 'complete']);
  assert.deepEqual(j.segments, [[0.5, 1.5, 'Speaker 1', 'hello there, we will send the notes']]);
  assert.equal(j.summary_regenerated, true);
  assert.match(j.summary_en, /^\[EN\] /);
});

test('fault rules: JSON and non-JSON statuses, a dropped connection, limited by count', async () => {
  const get = () => s.api('/database/stats', { token });
  const cases = [
    { rule: { status: 503, body: { message: 'maintenance', data: { details: 'back soon' } } }, status: 503, type: /json/, text: /back soon/ },
    { rule: { status: 413, text: 'Payload Too Large' }, status: 413, type: /text\/plain/, text: /^Payload Too Large$/ },
  ];
  for (const c of cases) {
    await s.control('/faults', { json: { method: 'GET', path: '/database/stats', count: 1, ...c.rule } });
    const res = await get();
    assert.equal(res.status, c.status);
    assert.match(res.headers.get('content-type') ?? '', c.type);
    assert.match(await res.text(), c.text);
    assert.equal((await get()).status, 200, 'the rule is used up');
  }

  await s.control('/faults', { json: { path: '/database/recording/*/attachments', drop: true, count: 1 } });
  const dropped = await new Promise<string>((resolve) => {
    const url = new URL(`${s.base}/api/database/recording/rec-1/attachments`);
    const req = request(url, { headers: { authorization: `Bearer ${token}` } }, () => resolve('answered'));
    req.on('error', (e) => resolve((e as NodeJS.ErrnoException).code ?? 'error'));
    req.end();
  });
  assert.equal(dropped, 'ECONNRESET');
  assert.equal((await s.api('/database/recording/rec-1/attachments', { token })).status, 200);
  const { faults } = await s.control('/faults');
  assert.ok(faults.every((f: { remaining: number }) => f.remaining === 0));
});

// Resolves once `check` holds; the bound only turns a hang into a failure.
async function until(check: () => Promise<boolean>): Promise<void> {
  const deadline = Date.now() + 60_000;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('the state never came');
    await new Promise((r) => setTimeout(r, 10));
  }
}

// An HTTP answer's status, or the error code of a connection that ended without one.
function statusOf(url: string): Promise<number | string> {
  return new Promise((resolve) => {
    const req = request(new URL(url), { headers: { authorization: `Bearer ${token}` } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode ?? 0));
    });
    req.on('error', (e) => resolve((e as NodeJS.ErrnoException).code ?? 'error'));
    req.end();
  });
}

test('a held request waits until its rule is removed, then the rest of the rule answers it; skip lets the first ones through', async () => {
  const stats = `${s.base}/api/database/stats`;
  const cases = [
    { rule: {}, answer: 200 },
    { rule: { status: 503 }, answer: 503 },
    { rule: { drop: true }, answer: 'ECONNRESET' },
  ];
  for (const c of cases) {
    const { fault } = await s.control('/faults', { json: { method: 'GET', path: '/database/stats', hold: true, skip: 1, ...c.rule } });
    assert.equal(await statusOf(stats), 200, 'the first request is let through');
    let answered: number | string | null = null;
    const held = statusOf(stats).then((status) => (answered = status));
    await until(async () => (await s.control('/faults')).faults.some((f: { id: number; hits: number; held: number }) => f.id === fault.id && f.hits === 1 && f.held === 1));
    assert.equal(answered, null, `${JSON.stringify(c.rule)}: held`);
    await s.control(`/faults/${fault.id}`, { method: 'DELETE' });
    assert.equal(await held, c.answer, JSON.stringify(c.rule));
  }
  await assert.rejects(s.control('/faults', { json: { path: '/database/stats', hold: true, skip: -1 } }), /skip must be a whole number/);

  // A service closing lets what it holds go, rather than waiting for it.
  const other = await start();
  const otherToken = await other.signIn('closing@example.test');
  await other.control('/faults', { json: { path: '/database/stats', hold: true } });
  const answer = other.api('/database/stats', { token: otherToken }).then((r) => r.status);
  await until(async () => (await other.control('/faults')).faults[0].held === 1);
  await other.service.close();
  assert.equal(await answer, 200);
});

test('the organisation directory lists its members and two invitations, one of them with an id', async () => {
  await s.control('/users', { json: { email: 'boss@example.test', kind: 'admin', tandc: true } });
  const admin = await s.signIn('boss@example.test');
  const directory = (await (await s.api('/enterprise/members', { token: admin })).json()).data;
  assert.equal(directory.success, true);
  assert.ok(directory.members.some((m: { email: string; invitation_id?: string }) => m.email === 'boss@example.test' && !m.invitation_id));
  const invited = directory.members.filter((m: { invitation_id?: string }) => m.invitation_id);
  assert.deepEqual(invited.map((m: { id?: number }) => m.id ?? null), [null, 9001]);
  assert.equal((await s.api('/enterprise/members', { token })).status, 403);
});

test('revoking a user’s sessions answers 401 until they sign in again, leaving other users signed in', async () => {
  const { api, control, signIn } = await start();
  const first = await signIn('ada@example.test');
  const second = await signIn('ada@example.test');
  const other = await signIn('bob@example.test');
  assert.equal((await api('/table/user_data', { token: first })).status, 200);
  assert.deepEqual(await control('/sessions/revoke', { json: { email: 'ada@example.test' } }), { ok: true, revoked: 2 });
  for (const token of [first, second]) assert.equal((await api('/table/user_data', { token })).status, 401);
  assert.equal((await api('/table/user_data', { token: other })).status, 200);
  assert.equal((await api('/table/user_data', { token: await signIn('ada@example.test') })).status, 200);
});
