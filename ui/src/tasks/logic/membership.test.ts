import { describe, expect, it } from 'vitest';
import { ME, OTHER, list, task, tid } from '../testing/fixtures';
import type { ListContext } from './context';
import {
  applyHolds,
  defaultDueDate,
  inList,
  listParts,
  orderUserLists,
  resolveListKey,
  tabCounts,
  type ListKey,
} from './membership';

// Wednesday 9 December 2026, Berlin; the week ends on Sunday the 13th.
const ctx: ListContext = { userId: ME, today: '2026-12-09', timeZone: 'Europe/Berlin' };
const L = list({ name: 'Einkauf' });
const inL = `list:${L.id}` as ListKey;

describe('list membership', () => {
  const cases: [string, Parameters<typeof task>[0], ListKey[]][] = [
    ['due today', { due_date: '2026-12-09' }, ['today']],
    ['overdue (yesterday)', { due_date: '2026-12-08' }, ['today']],
    ['tomorrow', { due_date: '2026-12-10' }, ['week']],
    ['on Sunday, end of week', { due_date: '2026-12-13' }, ['week']],
    ['next Monday', { due_date: '2026-12-14' }, ['later']],
    ['no date', {}, ['later']],
    ['ai source, no date', { source: 'ai' }, ['later', 'auto']],
    ['mail source, due today', { source: 'mail', due_date: '2026-12-09' }, ['today', 'auto']],
    ['command source is not automatic', { source: 'command' }, ['later']],
    ['assigned to me, created by another', { created_by: OTHER, assignee_id: ME, due_date: '2026-12-09' }, ['today']],
    ['created by me, assigned to another', { assignee_id: OTHER, due_date: '2026-12-09' }, []],
    ['subtask', { parent_task_id: tid(1), due_date: '2026-12-09' }, []],
    ['in a user list, due today', { list_id: L.id, due_date: '2026-12-09' }, ['today', inL]],
    ['another member\'s task in my user list', { list_id: L.id, assignee_id: OTHER }, [inL]],
    // Done tasks: completed 23:30 UTC on the 8th is the 9th in Berlin.
    ['done yesterday-due, completed today', { status: 'done', due_date: '2026-12-08', completed_at: '2026-12-08T23:30:00Z' }, ['today', 'done']],
    ['done, later date, completed today', { status: 'done', completed_at: '2026-12-09T08:00:00Z' }, ['today', 'later', 'done']],
    ['done, later, completed 13 days ago', { status: 'done', completed_at: '2026-11-26T12:00:00Z' }, ['later', 'done']],
    ['done 14 days ago: only in done', { status: 'done', due_date: '2026-11-25', completed_at: '2026-11-25T12:00:00Z', list_id: L.id, source: 'ai' }, ['done']],
    ['done without completed_at', { status: 'done', due_date: '2026-12-09' }, ['done']],
  ];
  const keys: ListKey[] = ['today', 'week', 'later', 'auto', 'done', inL];
  it.each(cases)('%s', (_name, over, expected) => {
    const t = task(over);
    expect(keys.filter((k) => inList(t, k, ctx))).toEqual(expected);
  });
});

describe('list order', () => {
  it('open before done, date ascending with none last, then sort key, then id', () => {
    const a = task({ id: tid(1), due_date: '2026-12-09', sort_key: 'a1' });
    const b = task({ id: tid(2), due_date: '2026-12-08', sort_key: 'a5' });
    const c = task({ id: tid(3), due_date: '2026-12-09', sort_key: 'a0' });
    const d = task({ id: tid(4), due_date: '2026-12-09', sort_key: 'a0' });
    const done1 = task({ id: tid(5), due_date: '2026-12-07', status: 'done', completed_at: '2026-12-09T08:00:00Z' });
    const done2 = task({ id: tid(6), due_date: '2026-12-09', status: 'done', completed_at: '2026-12-09T09:00:00Z' });
    const parts = listParts([a, b, c, d, done1, done2], 'today', ctx);
    expect(parts.main.map((t) => t.id)).toEqual([b, c, d, a].map((t) => t.id));
    // Done section: newest completion first.
    expect(parts.done.map((t) => t.id)).toEqual([done2.id, done1.id]);
    const later = listParts([task({ id: tid(7) }), task({ id: tid(8), due_date: '2027-01-01' })], 'later', ctx);
    expect(later.main.map((t) => t.id)).toEqual([tid(8), tid(7)]);
  });

  it('the done list orders by completion descending then id and has no done section', () => {
    const x = task({ id: tid(2), status: 'done', completed_at: '2026-12-01T00:00:00Z' });
    const y = task({ id: tid(1), status: 'done', completed_at: '2026-12-01T00:00:00Z' });
    const z = task({ id: tid(3), status: 'done', completed_at: '2026-12-05T00:00:00Z' });
    const parts = listParts([x, y, z], 'done', ctx);
    expect(parts.main.map((t) => t.id)).toEqual([z.id, y.id, x.id]);
    expect(parts.done).toEqual([]);
  });
});

describe('tab counts', () => {
  it('counts open members; done counts all its members; user lists count open top-level tasks of any owner', () => {
    const L2 = list({ name: 'Leer' });
    const tasks = [
      task({ due_date: '2026-12-09' }),
      task({ due_date: '2026-12-01' }),
      task({ due_date: '2026-12-11', source: 'google' }),
      task({ list_id: L.id, assignee_id: OTHER }),
      task({ list_id: L.id }),
      task({ list_id: L.id, status: 'done', completed_at: '2026-12-09T08:00:00Z' }),
      task({ list_id: L.id, parent_task_id: tid(1) }),
      task({ status: 'done', completed_at: '2020-01-01T00:00:00Z' }),
      task({ status: 'done', completed_at: '2026-12-09T08:00:00Z', due_date: '2026-12-09' }),
    ];
    const counts = tabCounts(tasks, [L, L2], ctx);
    expect(Object.fromEntries(counts)).toEqual({ today: 2, week: 1, later: 1, auto: 1, done: 3, [inL]: 2, [`list:${L2.id}`]: 0 });
    // Counts agree with the open parts of the lists.
    for (const k of ['today', 'week', 'later', 'auto', inL] as ListKey[]) {
      expect(counts.get(k)).toBe(listParts(tasks, k, ctx).main.length);
    }
  });
});

describe('default due date of a tab', () => {
  it.each([
    ['today', '2026-12-09', '2026-12-09'],
    ['week', '2026-12-07', '2026-12-11'], // Monday → Friday
    ['week', '2026-12-11', '2026-12-11'], // Friday → today
    ['week', '2026-12-12', '2026-12-13'], // Saturday → Sunday
    ['week', '2026-12-13', '2026-12-13'], // Sunday → today
    ['later', '2026-12-09', null],
    ['auto', '2026-12-09', null],
    ['done', '2026-12-09', null],
    [inL, '2026-12-09', null],
  ] as [ListKey, string, string | null][])('%s on %s → %s', (key, today, expected) => {
    expect(defaultDueDate(key, today)).toBe(expected);
  });
});

describe('user lists and tab resolution', () => {
  it('orders by sort key, then name, then id and leaves deleted lists out', () => {
    const b = list({ id: tid(2), name: 'b', sort_key: 'a1' });
    const a2 = list({ id: tid(4), name: 'Äpfel', sort_key: 'a1' });
    const a1 = list({ id: tid(3), name: 'äpfel', sort_key: 'a1' });
    const first = list({ name: 'z', sort_key: 'a0' });
    const gone = { ...list({ name: 'weg', sort_key: 'Zz' }), deleted_at: '2026-01-01T00:00:00Z' } as never;
    expect(orderUserLists([b, a2, a1, first, gone], 'de').map((l) => l.id)).toEqual([first.id, a1.id, a2.id, b.id]);
  });

  it.each([
    [undefined, 'today'],
    ['week', 'week'],
    [`list:${L.id}`, `list:${L.id}`],
    [`list:${tid(999)}`, 'today'],
    ['nonsense', 'today'],
  ])('request %s → %s', (req, expected) => {
    expect(resolveListKey(req, [L])).toBe(expected);
  });
});

describe('held positions', () => {
  const ids = (ts: readonly { id: string }[]) => ts.map((t) => t.id);
  const open = [0, 1, 2, 3].map((i) => task({ id: tid(i) }));
  const done = (i: number) => task({ id: tid(i), status: 'done', completed_at: `2026-12-09T0${i}:00:00Z` });

  it.each([
    ['one held task returns to its index', [[10, 1]], [0, 10, 1, 2, 3]],
    ['indexes are applied ascending', [[11, 3], [10, 0]], [10, 0, 1, 11, 2, 3]],
    ['an index past the end is clamped', [[10, 99]], [0, 1, 2, 3, 10]],
  ] as [string, [number, number][], number[]][])('%s', (_n, holds, expected) => {
    const parts = { main: open, done: [done(10), done(11), done(12)] };
    const out = applyHolds(parts, new Map(holds.map(([i, idx]) => [tid(i), idx])));
    expect(ids(out.main)).toEqual(ids(expected.map((i) => ({ id: tid(i) }))));
    // Held tasks are not counted in the done section.
    expect(out.done.length).toBe(3 - holds.length);
  });

  it('ignores held ids that are not in the list', () => {
    const parts = { main: open, done: [] };
    expect(applyHolds(parts, new Map([[tid(77), 0]]))).toBe(parts);
  });
});
