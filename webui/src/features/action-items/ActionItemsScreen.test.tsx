import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { adminUser, personalUser, renderScreen, signIn } from '../account/testing/renderScreen';
import { queryClient } from '../../shared/session/queryClient';
import type { User } from '../../shared/session/types';
import type { FakeNative } from '../../shared/native/fake';
import { freshFrame } from '../../test/frameState';
import { expectCalmScreen, inBoundary, UNREADABLE_ITEMS } from '../../test/malformedAnswers';
import { API, startServiceServer } from '../../test/serviceServer';
import type { ActionItem, ActionItemBucket } from './actionItems';
import { actionItemKeys } from './api/keys';
import { ActionItemsScreen } from './components/ActionItemsScreen';
import { calendarDayText, dayText } from './utils/dueDates';

const { server, sent } = startServiceServer();
let native: FakeNative;

// The end marker's observer, driven by the test: jsdom lays nothing out.
const observers: Array<{ callback: IntersectionObserverCallback; options?: IntersectionObserverInit; target?: Element }> = [];
class FakeIntersectionObserver {
  entry: (typeof observers)[number];
  constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    this.entry = { callback, options };
    observers.push(this.entry);
  }
  observe(target: Element) {
    this.entry.target = target;
  }
  disconnect() {
    observers.splice(observers.indexOf(this.entry), 1);
  }
}
function markerInView() {
  for (const { callback, target } of [...observers]) {
    act(() => callback([{ isIntersecting: true, target } as IntersectionObserverEntry], {} as IntersectionObserver));
  }
}

interface StoredItem extends ActionItem {
  owner: string;
  bucket: ActionItemBucket;
}
let items: StoredItem[] = [];
const failing = new Map<string, { status: number; body: object }>();

function item(id: number, fields: Partial<StoredItem> = {}): StoredItem {
  return { id, owner: '7', bucket: 'pending', action_item_text: `Task ${id}`, recording_id: 'r1', recording_title: 'Standup', ...fields };
}

/** The tracker as the service keeps it: buckets, owners, due days and pages. */
function service() {
  server.use(
    http.get(`${API}/action-items`, ({ request }) => {
      const q = new URL(request.url).searchParams;
      const owners = q.get('user_ids')?.split(',') ?? ['7'];
      const page = Number(q.get('page'));
      const limit = Number(q.get('limit'));
      const from = q.get('from_date');
      const to = q.get('to_date');
      const matching = items.filter((each) => {
        const day = each.due_at?.slice(0, 10);
        const inRange = (!from && !to) || (day && (!from || day >= from) && (!to || day <= to));
        return each.bucket === q.get('bucket') && owners.includes(each.owner) && inRange;
      });
      const pages = Math.ceil(matching.length / limit);
      return HttpResponse.json({
        data: {
          items: matching.slice((page - 1) * limit, page * limit).map(({ owner: _o, bucket: _b, ...rest }) => rest),
          pagination: { current_page: page, total_pages: pages, total_items: matching.length, items_per_page: limit, has_next: page < pages },
        },
      });
    }),
    http.post(`${API}/action-items/:id/:action`, ({ params }) => {
      const refusal = failing.get(String(params.id));
      if (refusal) return HttpResponse.json(refusal.body, { status: refusal.status });
      const stored = items.find((each) => String(each.id) === params.id)!;
      stored.bucket = params.action === 'complete' ? 'completed' : 'pending';
      return HttpResponse.json({ data: {} });
    }),
    http.get(`${API}/enterprise/members`, () =>
      HttpResponse.json({
        data: {
          success: true,
          members: [
            { id: 21, name: 'zed' },
            { id: 20, name: 'Ábel' },
            { invitation_id: 'i', id: 22, name: 'Aaron' },
          ],
          organization_created_at: '2025-01-01T00:00:00Z',
        },
      }),
    ),
  );
}

function open(user: User = personalUser) {
  signIn(user);
  service();
  renderScreen(<ActionItemsScreen />, { path: '/action-items' });
  return userEvent.setup();
}

const bucketButton = (label: string) => screen.getByRole('button', { name: new RegExp(`^${label}( \\d+)? action items$`) });
// The name starts with the text the button shows.
const badge = (label: string, name: string) =>
  waitFor(() => {
    expect(bucketButton(label)).toHaveAccessibleName(name);
    expect(name.startsWith(bucketButton(label).textContent!)).toBe(true);
  });
const listRequests = () => sent.filter((s) => s.url.pathname === '/api/action-items' && s.url.searchParams.get('limit') === '50');
const countRequests = () => sent.filter((s) => s.url.pathname === '/api/action-items' && s.url.searchParams.get('limit') === '1');

// The service client loads with the first call; loaded here, the first test's first wait is for
// the screen's answers only, not also for that module on a busy machine.
beforeAll(() => import('../../shared/session/api/serviceClient'));

beforeEach(() => {
  native = freshFrame();
  items = [];
  failing.clear();
  observers.length = 0;
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
});
afterEach(() => {
  native.uninstall();
  vi.unstubAllGlobals();
});

it('shows the pending bucket first and keeps a filter and a badge per bucket', async () => {
  const today = calendarDayText(new Date());
  items = [
    item(1, { due_at: `${today}T12:00:00` }),
    item(2),
    item(3, { bucket: 'completed', due_at: '2020-01-01T10:00:00Z' }),
    item(4, { bucket: 'completed', due_at: `${today}T09:00:00` }),
  ];
  const user = open();
  await badge('Pending', 'Pending 2 action items');
  expect(bucketButton('Pending')).toHaveAttribute('aria-pressed', 'true');
  await badge('Overdue', 'Overdue 0 action items');
  await badge('Complete', 'Complete 2 action items');
  expect(await screen.findByText('Standup')).toBeInTheDocument();

  await user.click(bucketButton('Complete'));
  await user.click(screen.getByRole('button', { name: 'Filter Complete action items by due date' }));
  const dialog = screen.getByRole('dialog', { name: 'Filter · Complete' });
  await user.click(within(dialog).getByRole('button', { name: 'Due Today' }));
  await user.click(within(dialog).getByRole('button', { name: 'Apply Filter' }));
  expect(screen.getByRole('button', { name: 'Clear filter Due Today' })).toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Filter Complete action items by due date' })).toHaveAttribute('aria-pressed', 'true');
  await badge('Complete', 'Complete 1 action items');
  await badge('Pending', 'Pending 2 action items');

  await user.click(bucketButton('Pending'));
  expect(screen.queryByRole('button', { name: /^Clear filter/ })).not.toBeInTheDocument();
  await user.click(bucketButton('Complete'));
  expect(screen.getByRole('button', { name: 'Clear filter Due Today' })).toBeInTheDocument();
  expect(countRequests().some((s) => s.url.searchParams.has('user_ids'))).toBe(false);
  expect(countRequests().at(-1)!.url.search).toContain(`from_date=${today}&to_date=${today}`);
});

it('treats a custom filter without dates as none, and empties a bucket with the filter hint', async () => {
  const user = open();
  expect(await screen.findByText('No Pending Action Items found')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Filter Pending action items by due date' }));
  await user.click(screen.getByRole('button', { name: 'Custom' }));
  await user.click(screen.getByRole('button', { name: 'Apply Filter' }));
  expect(screen.queryByRole('button', { name: /^Clear filter/ })).not.toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Filter Pending action items by due date' })).toHaveAttribute('aria-pressed', 'false');
  expect(screen.queryByText('Nothing matches this date range. Try clearing the filter.')).not.toBeInTheDocument();
  expect(sent.some((s) => s.url.searchParams.has('from_date') || s.url.searchParams.has('to_date'))).toBe(false);

  await user.click(bucketButton('Complete'));
  expect(await screen.findByText('No Completed Action Items found')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Filter Complete action items by due date' }));
  await user.click(screen.getByRole('button', { name: 'Custom' }));
  await user.type(screen.getByLabelText('End Date'), '2020-02-03');
  await user.click(screen.getByRole('button', { name: 'Apply Filter' }));
  expect(await screen.findByText('Nothing matches this date range. Try clearing the filter.')).toBeInTheDocument();
  // Cleared by its key, the chip goes; the keyboard stays on the filter's button.
  screen.getByRole('button', { name: 'Clear filter Until 3 Feb 2020' }).focus();
  await user.keyboard('{Enter}');
  expect(screen.queryByRole('button', { name: /^Clear filter/ })).not.toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Filter Complete action items by due date' })).toHaveFocus();
});

it('selects within a group, labels the bulk button and reports a bulk of three with one failure', async () => {
  items = [item(1), item(2), item(3), item(4, { recording_id: 'r/2?x', recording_title: 'Retro' }), item(5, { recording_id: undefined, recording_title: 'Loose' })];
  failing.set('2', { status: 409, body: { message: 'This action item is already completed' } });
  const user = open();
  await user.click(await screen.findByRole('button', { name: 'Standup, 3 pending action items' }));
  expect(screen.getByRole('link', { name: 'Retro' })).toHaveAttribute('href', '/recordings/r%2F2%3Fx');
  expect(screen.queryByRole('link', { name: 'Loose' })).not.toBeInTheDocument();
  expect(screen.getByText('Loose')).toBeInTheDocument();

  const bulk = () => screen.getByRole('button', { name: /mark as complete/i });
  expect(bulk()).toHaveAccessibleName('Select action items to mark as complete');
  expect(bulk()).toBeDisabled();
  await user.click(screen.getByRole('checkbox', { name: 'Task 1' }));
  await user.click(screen.getByRole('checkbox', { name: 'Task 2' }));
  expect(bulk()).toHaveTextContent('Mark as Complete (2)');
  expect(bulk()).toHaveAccessibleName('mark as complete 2 action items');
  await user.click(screen.getByRole('button', { name: 'Select all 3 action items' }));
  const clearAll = screen.getByRole('button', { name: 'Clear all 3 selected action items' });
  expect(clearAll).toHaveTextContent('Clear All');
  await user.click(clearAll);
  expect(bulk()).toHaveAccessibleName('Select action items to mark as complete');
  await user.click(screen.getByRole('button', { name: 'Select all 3 action items' }));

  await user.click(bulk());
  expect(await screen.findByRole('alert')).toHaveTextContent('This action item is already completed');
  await badge('Complete', 'Complete 2 action items');
  await badge('Pending', 'Pending 3 action items');
  // The group stays open with only the failed item, and nothing selected.
  expect(await screen.findByRole('button', { name: 'Standup, 1 pending action items' })).toHaveAttribute('aria-expanded', 'true');
  expect(screen.getByRole('checkbox', { name: 'Task 2' })).toHaveAttribute('aria-checked', 'false');
  expect(screen.queryByRole('button', { name: /Select all/ })).not.toBeInTheDocument();

  await user.click(screen.getByRole('button', { name: 'Retro, 1 pending action items' }));
  failing.set('4', { status: 500, body: { message: 'Invalid API key' } });
  await user.click(screen.getByRole('checkbox', { name: 'Task 4' }));
  await user.click(screen.getByRole('button', { name: 'mark as complete 1 action item' }));
  await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('1 item(s) could not be updated.'));
});

it('the head of a group holds its link and controls side by side, each a stop of its own, none inside another', async () => {
  items = [item(1), item(2)];
  const user = open();
  const expand = await screen.findByRole('button', { name: 'Standup, 2 pending action items' });
  const link = screen.getByRole('link', { name: 'Standup' });
  expect(link.parentElement!.closest('button, [role="button"]')).toBeNull();
  link.focus();
  await user.tab();
  expect(expand).toHaveFocus();
  await user.keyboard('{Enter}');
  expect(expand).toHaveAttribute('aria-expanded', 'true');
  const selectAll = screen.getByRole('button', { name: 'Select all 2 action items' });
  expect(selectAll.closest('[role="button"]')).toBeNull();
  selectAll.focus();
  await user.keyboard(' ');
  expect(screen.getAllByRole('checkbox', { checked: true })).toHaveLength(2);
  expect(expand).toHaveAttribute('aria-expanded', 'true');
});

it('never sends a change for an item without an id, and dates a group without a creation time as unavailable', async () => {
  items = [item(1, { created_at: null as unknown as string }), item(undefined as unknown as number)];
  const user = open();
  // The item without an id is not one that can be shown and changed.
  await user.click(await screen.findByRole('button', { name: 'Standup, 1 pending action items' }));
  expect(screen.getByText('Date unavailable')).toBeInTheDocument();
  expect(screen.queryByText(/1970/)).not.toBeInTheDocument();
  await user.click(screen.getByRole('checkbox', { name: 'Task 1' }));
  await user.click(screen.getByRole('button', { name: 'mark as complete 1 action item' }));
  await waitFor(() => expect(sent.filter((s) => s.method === 'POST')).toHaveLength(1));
  expect(sent.filter((s) => s.method === 'POST').map((s) => s.url.pathname)).toEqual(['/api/action-items/1/complete']);
});

it('shows no badge for a count whose reload failed', async () => {
  items = [item(1)];
  open();
  await badge('Pending', 'Pending 1 action items');
  server.use(http.get(`${API}/action-items`, () => HttpResponse.json({ message: 'down' }, { status: 500 })));
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
  try {
    await act(async () => {
      void queryClient.invalidateQueries({ queryKey: actionItemKeys.counts });
      await vi.advanceTimersByTimeAsync(10_000); // past the cache's retries
    });
    await badge('Pending', 'Pending action items');
  } finally {
    vi.useRealTimers();
  }
});

it('reopens in the completed bucket and dates each item', async () => {
  items = [
    item(1, { bucket: 'completed', completed_at: new Date(2026, 2, 5, 0, 5).toISOString(), completed_late: true }),
    item(2, { bucket: 'completed', completed_at: new Date(2026, 2, 5, 13, 7).toISOString() }),
  ];
  const user = open();
  await user.click(bucketButton('Complete'));
  await user.click(await screen.findByRole('button', { name: 'Standup, 2 completed action items' }));
  expect(screen.getByText('Completed 5 Mar 2026, 12:05 AM · late')).toBeInTheDocument();
  expect(screen.getByText('Completed 5 Mar 2026, 01:07 PM')).toBeInTheDocument();
  await user.click(screen.getByRole('checkbox', { name: 'Task 1' }));
  await user.click(screen.getByRole('checkbox', { name: 'Task 2' }));
  expect(screen.getByRole('button', { name: 'reopen 2 action items' })).toHaveTextContent('Reopen (2)');
  await user.click(screen.getByRole('button', { name: 'reopen 2 action items' }));
  expect(await screen.findByText('No Completed Action Items found')).toBeInTheDocument();
  expect(sent.filter((s) => s.method === 'POST').map((s) => s.url.pathname)).toEqual([
    '/api/action-items/1/reopen',
    '/api/action-items/2/reopen',
  ]);
});

it("gives an administrator the first member's items, and a member change clears selections and collapses groups", async () => {
  items = [item(1, { owner: '20' }), item(2, { owner: '20' }), item(3, { owner: '21', recording_title: 'Planning' })];
  const user = open({ ...adminUser, is_enterprise_admin: true });
  const picker = await screen.findByRole('button', { name: 'Select user, currently Ábel' });
  await user.click(await screen.findByRole('button', { name: 'Standup, 2 pending action items' }));
  await user.click(screen.getByRole('checkbox', { name: 'Task 1' }));
  expect(listRequests().at(-1)!.url.searchParams.get('user_ids')).toBe('20');

  await user.click(picker);
  const choices = within(screen.getByRole('menu', { name: 'Members' })).getAllByRole('menuitem');
  expect(choices.map((choice) => choice.textContent)).toEqual(['ÁÁbel', 'Zzed']);
  await user.click(choices[1]);
  expect(screen.getByRole('button', { name: 'Select user, currently zed' })).toHaveFocus();
  expect(await screen.findByRole('button', { name: 'Planning, 1 pending action items' })).toHaveAttribute('aria-expanded', 'false');
  expect(listRequests().at(-1)!.url.searchParams.get('user_ids')).toBe('21');

  // By keys: the arrows open the menu and go round, Escape closes it onto the button, Enter chooses.
  await user.keyboard('{ArrowDown}');
  expect(screen.getByRole('menuitem', { name: /^Ábel/ })).toHaveFocus();
  await user.keyboard('{ArrowUp}');
  expect(screen.getByRole('menuitem', { name: /^zed/ })).toHaveFocus();
  await user.keyboard('{Escape}');
  expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Select user, currently zed' })).toHaveFocus();
  await user.keyboard('{ArrowDown}{Enter}');
  expect(screen.getByRole('button', { name: 'Select user, currently Ábel' })).toHaveFocus();
  await user.click(await screen.findByRole('button', { name: 'Standup, 2 pending action items' }));
  expect(screen.getByRole('checkbox', { name: 'Task 1' })).toHaveAttribute('aria-checked', 'false');
});

it('keeps loading pages while collapsed groups leave the end marker in view', async () => {
  items = Array.from({ length: 120 }, (_, i) => item(i + 1, { recording_id: `r${i % 3}`, recording_title: `Meeting ${i % 3}` }));
  open();
  expect(await screen.findByRole('button', { name: 'Meeting 0, 17 pending action items' })).toBeInTheDocument();
  expect(observers[0].options?.rootMargin).toBe('200px');
  markerInView();
  await screen.findByRole('button', { name: 'Meeting 0, 40 pending action items' });
  expect(listRequests().map((s) => s.url.searchParams.get('page'))).toEqual(['1', '2', '3']);
  expect(observers).toHaveLength(0);
});

it('shows an item once when the list moves between two pages and the next page lists it again', async () => {
  items = Array.from({ length: 60 }, (_, i) => item(i + 1));
  const error = vi.spyOn(console, 'error');
  open();
  // A new item arrives at the top before the second page is asked for: the first page's last item moves onto it.
  server.use(
    http.get(`${API}/action-items`, ({ request }) => {
      const q = new URL(request.url).searchParams;
      if (q.get('page') === '2' && !items.some((each) => each.id === 100)) items.unshift(item(100));
    }),
  );
  await screen.findByRole('button', { name: 'Standup, 50 pending action items' });
  markerInView();
  await userEvent.click(await screen.findByRole('button', { name: 'Standup, 60 pending action items' }));
  expect(screen.getAllByRole('checkbox', { name: 'Task 50' })).toHaveLength(1);
  expect(listRequests().map((s) => s.url.searchParams.get('page'))).toEqual(['1', '2']);
  expect(error).not.toHaveBeenCalled();
});

it('shows the error block when the list cannot load', async () => {
  queryClient.setQueryDefaults(['action-items-list'], { retry: false });
  signIn(personalUser);
  server.use(http.get(`${API}/action-items`, () => HttpResponse.json({ message: 'down' }, { status: 500 })));
  renderScreen(<ActionItemsScreen />, { path: '/action-items' });
  expect(screen.getByRole('status', { name: 'Loading action items' })).toBeInTheDocument();
  expect(await screen.findByText("Couldn't load action items")).toBeInTheDocument();
  expect(screen.getByText('Something went wrong loading your action items.')).toBeInTheDocument();
  queryClient.setQueryDefaults(['action-items-list'], {});
});

const dayFromToday = (days: number, months = 0) => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth() + months, now.getDate() + days);
};

it.each([
  ['Pending', 'Start Date', -1, () => `Enter a date on or after ${dayText(dayFromToday(0))}.`],
  ['Overdue', 'End Date', 1, () => `Enter a date on or before ${dayText(dayFromToday(0))}.`],
  ['Complete', 'End Date', 100, () => `Enter a date on or before ${dayText(dayFromToday(0, 3))}.`],
])('bounds the %s dialog: a %s out of range is kept as typed and refused, tied to its field', async (label, name, days, expected) => {
  const user = open();
  await user.click(bucketButton(label));
  await user.click(screen.getByRole('button', { name: `Filter ${label} action items by due date` }));
  await user.click(screen.getByRole('button', { name: 'Custom' }));
  const field = screen.getByRole('textbox', { name });
  const typed = calendarDayText(dayFromToday(days));
  await user.type(field, typed);
  await user.tab();
  expect(field).toHaveValue(typed);
  expect(field).toHaveAttribute('aria-invalid', 'true');
  expect(field).toHaveAccessibleDescription(expected());
  await user.click(screen.getByRole('button', { name: 'Apply Filter' }));
  expect(field).toHaveFocus();
  expect(screen.getByRole('dialog', { name: `Filter · ${label}` })).toBeInTheDocument();
  // Closing drops the dialog's copy: the bucket keeps no filter.
  await user.click(screen.getByRole('button', { name: 'Close filter' }));
  await user.click(screen.getByRole('button', { name: `Filter ${label} action items by due date` }));
  expect(screen.queryByLabelText(name)).not.toBeInTheDocument();
});

it('takes a date typed key by key, and says what is wrong with one left half-typed', async () => {
  const user = open();
  await user.click(bucketButton('Complete'));
  await user.click(screen.getByRole('button', { name: 'Filter Complete action items by due date' }));
  await user.click(screen.getByRole('button', { name: 'Custom' }));
  const start = screen.getByRole('textbox', { name: 'Start Date' });
  await user.type(start, '2020-0');
  expect(start).toHaveValue('2020-0');
  expect(start).not.toHaveAttribute('aria-invalid', 'true');
  await user.click(screen.getByRole('button', { name: 'Apply Filter' }));
  expect(start).toHaveFocus();
  expect(start).toHaveAccessibleDescription('Enter the date as YYYY-MM-DD.');
  expect(screen.getByRole('alert')).toHaveTextContent('Enter the date as YYYY-MM-DD.');
  await user.type(start, '2-03');
  expect(start).toHaveAttribute('aria-invalid', 'false');
  await user.type(screen.getByRole('textbox', { name: 'End Date' }), '2020-02-01');
  await user.tab();
  expect(screen.getByRole('textbox', { name: 'End Date' })).toHaveAccessibleDescription('Enter a date on or after 3 Feb 2020.');
  await user.clear(screen.getByRole('textbox', { name: 'End Date' }));
  await user.click(screen.getByRole('button', { name: 'Apply Filter' }));
  expect(await screen.findByRole('button', { name: 'Clear filter From 3 Feb 2020' })).toBeInTheDocument();
});

describe('answers of every shape', () => {
  it.each([
    { name: 'no page', body: { data: null }, members: { data: null }, texts: ['No Pending Action Items found'] },
    { name: 'items and pagination that are text', body: { data: { items: 'none', pagination: 'x' } }, members: { data: 'x' }, texts: ['No Pending Action Items found'] },
    {
      name: 'unreadable items, fields of the wrong kind and a repeated id',
      body: {
        data: {
          items: [...UNREADABLE_ITEMS, item(1, { action_item_text: { t: 1 } as never, due_at: 5 as never, created_at: {} as never, recording_title: 3 as never, recording_id: {} as never }), item(2), item(2, { action_item_text: 'Again' })],
          pagination: { total_items: '2', current_page: '1', has_next: 'no' },
        },
      },
      members: { data: { success: true, members: [null, { id: 30, name: { n: 1 }, email: 5 }, { id: 30, name: 'Twice' }, { name: 'No id' }], organization_created_at: 5 } },
      texts: ['Standup', 'Untitled recording'],
      // One group each, of one item: the repeated id is dropped.
      groups: ['1 Pending', '1 Pending'],
    },
  ])('$name', async ({ body, members, texts, groups = [] }) => {
    signIn(adminUser);
    server.use(
      http.get(`${API}/action-items`, () => HttpResponse.json(body)),
      http.get(`${API}/enterprise/members`, () => HttpResponse.json(members)),
    );
    renderScreen(inBoundary(<ActionItemsScreen />), { path: '/action-items' });
    for (const text of texts) expect((await screen.findAllByText(text)).length).toBeGreaterThan(0);
    expect(screen.queryAllByText(/^\d+ Pending$/).map((element) => element.textContent)).toEqual(groups);
    expect(document.body).not.toHaveTextContent('[object Object]');
    expectCalmScreen(sent);
  });
});
