import { randomUUID } from 'node:crypto';
import { syncActionItems } from './action-items.ts';
import { summarize } from './ai.ts';
import { synthWav } from './audio.ts';
import type { Ctx } from './context.ts';
import { saveBlob } from './files.ts';
import { emptyContent } from './recordings.ts';
import type { Organization, Recording, Tuple, User } from './state.ts';
import { createUser, findUserByEmail } from './users.ts';

export const DEMO_EMAIL = 'demo@zorpavello.test';
export const DEMO_ADMIN_EMAIL = 'admin@zorpavello.test';
export const DEMO_MEMBER_EMAIL = 'member@zorpavello.test';
const DAY_MS = 86_400_000;

const day = (ms: number) => new Date(ms).toISOString().slice(0, 10);

export function ensureOrganization(ctx: Ctx): Organization {
  let org = ctx.data.organizations[0];
  if (!org) {
    org = {
      id: 1,
      name: 'Demo Organization',
      created_at: new Date(ctx.clock.now() - 90 * DAY_MS).toISOString(),
      storage: { provider: 'google_drive', connected: false, s3_connected: false, requires_own_s3: false },
      policy: { must_use_cloud: false, mobile_provider: 's3', storage_label: '', managed_storage: true },
      // One invitation by its own id only, one that also carries an id: neither is a member.
      invitations: [
        { invitation_id: 'inv-1', email: 'invited@zorpavello.test', role: 'enterprise_member' },
        { invitation_id: 'inv-2', id: 9_001, email: 'pending@zorpavello.test', name: 'Aaron Pending', role: 'enterprise_member' },
      ],
    };
    ctx.data.organizations.push(org);
    ctx.changed();
  }
  return org;
}

function addRecording(ctx: Ctx, user: User, title: string, tags: string, ageDays: number, lines: [number, number, string][]): void {
  const length = Math.ceil((lines.at(-1)?.[1] ?? 0) + 1);
  const audio = saveBlob(ctx, synthWav(length, lines.map(([a, b]) => [a, b])), 'recording.wav', 'audio/wav');
  const segments: Tuple[] = lines.map(([a, b, text], i) => [a, b, `Speaker ${(i % 2) + 1}`, text]);
  const { summary, action_items } = summarize(segments.map(([, , s, t]) => `${s}: ${t}`).join('\n'));
  const id = randomUUID();
  const r: Recording = {
    id,
    user_id: user.id,
    file_name: title,
    file_tags: tags,
    created_at: new Date(ctx.clock.now() - ageDays * DAY_MS).toISOString(),
    duration: length,
    file_location: 's3',
    file_url: '',
    transcript_location: `s3:transcripts/${id}.json`,
    recording_type: 'live',
    language: 'english',
    original_language: null,
    is_audio_file_deleted: false,
    upload_locations: [{ storage_type: 'S3', file_type: 'AUDIO', file_id: `s3_${audio.id}` }],
    target_cloud_provider: 's3',
    audio_blob: audio.id,
    content: { ...emptyContent(), segments, summary, action_items },
    attachments: [],
  };
  ctx.data.recordings.push(r);
  syncActionItems(ctx, r, action_items);
}

// A demo user with a few recordings (one action item overdue, one due soon), and an
// organisation with an admin and a member. Safe to run again: existing users are kept.
export function seedDemo(ctx: Ctx): string[] {
  const org = ensureOrganization(ctx);
  const now = ctx.clock.now();
  if (!findUserByEmail(ctx, DEMO_EMAIL)) {
    const demo = createUser(ctx, { name: 'Demo User', email: DEMO_EMAIL, tandc: true });
    addRecording(ctx, demo, 'Weekly planning', 'Weekly;Planning', 1, [
      [1, 3, 'Welcome everyone, this is our weekly planning meeting.'],
      [4, 6.5, `We will ship the beta build by ${day(now + 3 * DAY_MS)}.`],
      [8, 10, 'Sounds good, the design review went well.'],
    ]);
    addRecording(ctx, demo, 'Client call', 'Client', 3, [
      [0.5, 2.5, 'Thanks for joining the call today.'],
      [3.5, 6, `I need to send the revised quote by ${day(now - 2 * DAY_MS)}.`],
      [7, 9, 'We should follow up with the legal team next week.'],
    ]);
    addRecording(ctx, demo, 'Project kickoff', 'Project;Team', 10, [
      [1, 4, 'This kickoff sets the scope for the next quarter.'],
      [5, 7.5, 'The budget is approved.'],
    ]);
  }
  if (!findUserByEmail(ctx, DEMO_ADMIN_EMAIL)) createUser(ctx, { name: 'Avery Admin', email: DEMO_ADMIN_EMAIL, kind: 'admin', tandc: true, organization_id: org.id });
  if (!findUserByEmail(ctx, DEMO_MEMBER_EMAIL)) {
    const member = createUser(ctx, { name: 'Morgan Member', email: DEMO_MEMBER_EMAIL, kind: 'member', tandc: true, organization_id: org.id });
    addRecording(ctx, member, 'Team sync', 'Team', 2, [[1, 3, `Morgan will prepare the report by ${day(now + 5 * DAY_MS)}.`]]);
  }
  ctx.changed();
  return [
    `Demo accounts: ${DEMO_EMAIL} (personal), ${DEMO_ADMIN_EMAIL} (organisation admin), ${DEMO_MEMBER_EMAIL} (organisation member).`,
    'Sign in with one of them; the four-digit code is printed here as an [outbox] line.',
  ];
}
