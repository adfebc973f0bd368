import { http, HttpResponse } from 'msw';
import { API, startServiceServer } from '../../test/serviceServer';
import { EMPTY_DUE_DATE_FILTER, type ActionItem, type DueDateFilter } from './actionItems';
import { completeActionItem, reopenActionItem } from './api/changeActionItem';
import { countActionItems } from './api/countActionItems';
import { fetchActionItems } from './api/fetchActionItems';
import { fetchOrganizationMembers } from './api/fetchOrganizationMembers';
import {
  calendarDayText,
  clampDueDateFilter,
  dueDateBounds,
  dueDateFilterLabel,
  dueDateRange,
  dueLine,
  eventText,
  groupDateText,
  isDueDateFilterActive,
  readCalendarDay,
} from './utils/dueDates';
import { groupActionItems } from './utils/grouping';
import { memberDisplayName, sortMembers } from './utils/members';

const { server, sent } = startServiceServer();

// Local times throughout, so the rules read the same in every time zone.
const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
const iso = (y: number, m: number, d: number, h = 0, min = 0) => at(y, m, d, h, min).toISOString();
const day = (date: Date | null) => (date ? calendarDayText(date) : null);
const NOW = at(2026, 3, 10, 14, 30);
const custom = (startDate: string | null, endDate: string | null): DueDateFilter => ({ quick: 'custom', startDate, endDate });

describe('date texts', () => {
  it.each<[string, ActionItem, string]>([
    ['a day only', { due_at: iso(2026, 3, 5, 0, 5), deadline_specificity: 'date_only' }, 'Due 5 Mar 2026'],
    ['five past midnight', { due_at: iso(2026, 3, 5, 0, 5), deadline_specificity: 'datetime' }, 'Due 5 Mar 2026, 12:05 AM'],
    ['seven past one', { due_at: iso(2026, 3, 5, 13, 7) }, 'Due 5 Mar 2026, 01:07 PM'],
    ['noon', { due_at: iso(2026, 3, 5, 12, 0) }, 'Due 5 Mar 2026, 12:00 PM'],
    ['no deadline', { due_at: null }, 'No specific deadline'],
    ['an unreadable deadline', { due_at: 'soon' }, 'No specific deadline'],
  ])('due line of %s', (_case, item, text) => expect(dueLine(item)).toBe(text));

  it('writes events and group dates, with their texts for none', () => {
    expect(eventText(iso(2026, 1, 2, 9, 3))).toBe('2 Jan 2026, 09:03 AM');
    expect(eventText(undefined)).toBe('—');
    expect(groupDateText('')).toBe('Date unavailable');
  });

  it.each([
    ['2026-03-05', '2026-03-05'],
    ['2026-3-5', '2026-03-05'],
    ['', null],
    ['2026-00-05', null],
    ['0000-03-05', null],
    ['2026-03', null],
  ])('reads the calendar day %j', (text, back) => expect(day(readCalendarDay(text))).toBe(back));
});

describe('dueDateBounds', () => {
  it.each([
    ['pending', '2026-03-10', '2026-06-10'],
    ['overdue', '2025-12-01', '2026-03-10'],
    ['completed', '2025-12-01', '2026-06-10'],
  ] as const)('%s runs from %s to %s', (bucket, min, max) => {
    const bounds = dueDateBounds(bucket, iso(2025, 12, 1, 18), NOW);
    expect([day(bounds.minDate), day(bounds.maxDate)]).toEqual([min, max]);
  });

  it.each([
    ['a common year', at(2025, 11, 30), '2026-03-02'],
    ['a leap year', at(2027, 11, 30), '2028-03-01'],
  ])('rolls 30 November over in %s', (_case, now, horizon) => {
    expect(day(dueDateBounds('pending', null, now).maxDate)).toBe(horizon);
  });

  it('leaves the start open without a readable organisation date', () => {
    expect(dueDateBounds('overdue', null, NOW).minDate).toBeNull();
    expect(dueDateBounds('completed', 'not a date', NOW).minDate).toBeNull();
  });
});

describe('due-date filters', () => {
  const bounds = dueDateBounds('pending', null, NOW);

  it.each<[string, DueDateFilter, DueDateFilter]>([
    ['a filter inside the bounds', custom('2026-03-10', '2026-06-10'), custom('2026-03-10', '2026-06-10')],
    ['a start before them', custom('2026-03-09', '2026-04-01'), custom(null, '2026-04-01')],
    ['an end after them', custom('2026-04-01', '2026-06-11'), custom('2026-04-01', null)],
    ['an only date outside', custom('2026-01-01', null), EMPTY_DUE_DATE_FILTER],
  ])('clamps %s', (_case, filter, clamped) => expect(clampDueDateFilter(filter, bounds)).toEqual(clamped));

  it('returns the same filter when nothing changed', () => {
    const filter = custom('2026-04-01', null);
    expect(clampDueDateFilter(filter, bounds)).toBe(filter);
  });

  it.each<[string, DueDateFilter, object, boolean, string | null]>([
    ['empty', EMPTY_DUE_DATE_FILTER, { fromDate: null, toDate: null }, false, null],
    ['today', { quick: 'today', startDate: null, endDate: null }, { fromDate: '2026-03-10', toDate: '2026-03-10' }, true, 'Due Today'],
    ['custom without dates', custom(null, null), { fromDate: null, toDate: null }, false, null],
    ['both dates', custom('2026-03-05', '2026-04-01'), { fromDate: '2026-03-05', toDate: '2026-04-01' }, true, '5 Mar 2026 – 1 Apr 2026'],
    ['a start', custom('2026-03-05', null), { fromDate: '2026-03-05', toDate: null }, true, 'From 5 Mar 2026'],
    ['an end', custom(null, '2026-04-01'), { fromDate: null, toDate: '2026-04-01' }, true, 'Until 1 Apr 2026'],
  ])('%s: range, active and label', (_case, filter, range, active, label) => {
    expect(dueDateRange(filter, NOW)).toEqual(range);
    expect(isDueDateFilterActive(filter)).toBe(active);
    expect(dueDateFilterLabel(filter)).toBe(label);
  });
});

describe('groupActionItems', () => {
  it('groups by recording in first-item order, dates each group by its earliest item and sorts by due date', () => {
    const items: ActionItem[] = [
      { id: 1, recording_id: 'r1', recording_title: '  Standup ', created_at: '2026-03-02T10:00:00Z' },
      { id: 2, recording_id: 'r2', due_at: '2026-03-04T10:00:00Z' },
      { id: 3, recording_id: 'r1', due_at: '2026-03-09T10:00:00Z', created_at: '2026-03-01T10:00:00Z' },
      { id: 4, recording_title: 'Loose', due_at: null },
      { id: 5 },
      { id: 6, recording_id: 'r1', due_at: '2026-03-05T10:00:00Z' },
      { id: 7, recording_id: 'r1' },
    ];
    const groups = groupActionItems(items);
    expect(groups.map((g) => [g.recordingId, g.title, g.createdAt, g.items.map((i) => i.id)])).toEqual([
      ['r1', 'Standup', '2026-03-01T10:00:00Z', [6, 3, 1, 7]],
      ['r2', 'Untitled recording', null, [2]],
      ['unknown-4', 'Loose', null, [4]],
      ['unknown-5', 'Untitled recording', null, [5]],
    ]);
  });
});

describe('members', () => {
  it('names members by name, e-mail or "Unnamed user" and orders them ignoring case and accents', () => {
    const members = [
      { id: 1, name: '  zoë ' },
      { id: 2, email: ' émile@example.test ' },
      { id: 3, name: 'Adam' },
      { id: 4, name: '', email: '' },
      { id: 5, name: 'Zoe B' },
    ];
    expect(sortMembers(members).map(memberDisplayName)).toEqual(['Adam', 'émile', 'Unnamed user', 'zoë', 'Zoe B']);
  });

  it('drops invitations, even those with an id, and reads the organisation date', async () => {
    server.use(
      http.get(`${API}/enterprise/members`, () =>
        HttpResponse.json({
          data: {
            success: true,
            members: [{ id: 1, name: 'A' }, { invitation_id: 'i1', email: 'x@y' }, { id: 9, invitation_id: 'i2' }, null],
            organization_created_at: '2025-01-01T00:00:00Z',
          },
        }),
      ),
    );
    expect(await fetchOrganizationMembers()).toEqual({ members: [{ id: 1, name: 'A' }], organizationCreatedAt: '2025-01-01T00:00:00Z' });
  });

  it.each([
    ['says it failed', { success: false, members: [{ id: 1 }], organization_created_at: '2025-01-01' }],
    ['has no member list', { organization_created_at: '' }],
  ])('gives an empty directory for an answer that %s', async (_case, data) => {
    server.use(http.get(`${API}/enterprise/members`, () => HttpResponse.json({ data })));
    expect(await fetchOrganizationMembers()).toEqual({ members: [], organizationCreatedAt: null });
  });
});

describe('action-item calls', () => {
  it.each([
    ['a plain page', { bucket: 'pending' as const }, '?bucket=pending&page=1&limit=50'],
    [
      'dates and two members',
      { bucket: 'overdue' as const, page: 2, limit: 50, fromDate: '2026-03-01', toDate: '2026-03-10', userIds: [7, 'u8'] },
      '?bucket=overdue&page=2&limit=50&from_date=2026-03-01&to_date=2026-03-10&user_ids=7%2Cu8',
    ],
    ['an empty member list', { bucket: 'completed' as const, toDate: '2026-03-10', userIds: [] }, '?bucket=completed&page=1&limit=50&to_date=2026-03-10'],
  ])('asks for %s', async (_case, query, search) => {
    server.use(http.get(`${API}/action-items`, () => HttpResponse.json({ data: { items: [{ id: 1 }] } })));
    const page = await fetchActionItems(query);
    expect(sent[0].url.search).toBe(search);
    expect(page).toEqual({
      items: [{ id: 1 }],
      pagination: { current_page: 1, total_pages: 0, total_items: 0, items_per_page: 50, has_next: false },
    });
  });

  it('reads an answer without items as an empty page, and counts with one item of the bucket', async () => {
    server.use(
      http.get(`${API}/action-items`, ({ request }) =>
        HttpResponse.json({
          data: new URL(request.url).searchParams.get('limit') === '1' ? { pagination: { total_items: 0 } } : {},
        }),
      ),
    );
    expect((await fetchActionItems({ bucket: 'pending' })).items).toEqual([]);
    expect(await countActionItems('overdue', ['3'])).toBe(0);
    expect(sent[1].url.search).toBe('?bucket=overdue&page=1&limit=1&user_ids=3');
  });

  it('completes and reopens through the id as one encoded path segment', async () => {
    server.use(
      http.post(`${API}/action-items/:id/complete`, () => HttpResponse.json({ data: {} })),
      http.post(`${API}/action-items/:id/reopen`, () => HttpResponse.json({ data: {} })),
    );
    await completeActionItem('../recordings/1?x=');
    await reopenActionItem(42);
    expect(sent.map((s) => s.url.pathname)).toEqual(['/api/action-items/..%2Frecordings%2F1%3Fx%3D/complete', '/api/action-items/42/reopen']);
    expect(await sent[0].request.json()).toEqual({ completion_note: '' });
    expect(await sent[1].request.json()).toEqual({ reopen_reason: '' });
  });
});
