import { describe, expect, it } from 'vitest';
import { task, tid } from '../testing/fixtures';
import { canStep, dropIndex, movePatch, reorderKey, type MoveTarget } from './moves';

describe('move to another list', () => {
  const WED = '2026-12-09';
  const SUN = '2026-12-13';
  const L = tid(8001);
  const cases: [string, Parameters<typeof task>[0], MoveTarget, string, object | null][] = [
    ['to a user list', {}, `list:${L}`, WED, { list_id: L }],
    ['already in that list', { list_id: L }, `list:${L}`, WED, null],
    ['to today keeps the time', { due_date: '2026-12-20', due_time: '10:00' }, 'today', WED, { due_date: WED }],
    ['already today', { due_date: WED }, 'today', WED, null],
    ['overdue to today', { due_date: '2026-12-01' }, 'today', WED, { due_date: WED }],
    ['to week on Wednesday → Friday', {}, 'week', WED, { due_date: '2026-12-11' }],
    ['to week when already on Friday', { due_date: '2026-12-11' }, 'week', WED, null],
    ['to week on Friday (default is today)', {}, 'week', '2026-12-11', null],
    ['to week on Sunday (default is today)', { due_date: '2026-12-01' }, 'week', SUN, null],
    ['to week on Saturday → Sunday', {}, 'week', '2026-12-12', { due_date: SUN }],
    ['to later clears date and time', { due_date: WED, due_time: '09:00' }, 'later', WED, { due_date: null, due_time: null }],
    ['to later without date', {}, 'later', WED, null],
    ['a subtask cannot move', { parent_task_id: tid(1), due_date: WED }, 'later', WED, null],
    ['a done task cannot move', { status: 'done', due_date: WED }, 'later', WED, null],
  ];
  it.each(cases)('%s', (_n, over, target, today, expected) => {
    expect(movePatch(task(over), target, today)).toEqual(expected);
  });
});

describe('reorder within a date group', () => {
  // Main list: A B C on the 9th (keys a1 a2 a3), D on the 10th.
  const A = task({ id: tid(1), due_date: '2026-12-09', sort_key: 'a1' });
  const B = task({ id: tid(2), due_date: '2026-12-09', sort_key: 'a2' });
  const C = task({ id: tid(3), due_date: '2026-12-09', sort_key: 'a3' });
  const D = task({ id: tid(4), due_date: '2026-12-10', sort_key: 'a0' });
  const main = [A, B, C, D];

  it.each([
    ['A to the end of its group', A, 2, (k: string) => k > 'a3'],
    ['A between B and C', A, 1, (k: string) => k > 'a2' && k < 'a3'],
    ['C to the top', C, 0, (k: string) => k < 'a1'],
    ['C between A and B', C, 1, (k: string) => k > 'a1' && k < 'a2'],
    ['A dropped below D still only moves within its date', A, 3, (k: string) => k > 'a3'],
  ] as const)('%s', (_n, t, index, check) => {
    const key = reorderKey(main, t.id, index);
    expect(key).not.toBeNull();
    expect(check(key!)).toBe(true);
  });

  it.each([
    ['to its own place', B, 1],
    ['D among the tasks of another date', D, 0],
    ['D to its own place', D, 3],
    ['unknown task', task({ id: tid(99) }), 0],
  ] as const)('no change: %s', (_n, t, index) => {
    expect(reorderKey(main, t.id, index)).toBeNull();
  });

  it('does nothing when the neighbours\' keys are not strictly increasing', () => {
    const x = task({ id: tid(11), due_date: '2026-12-09', sort_key: 'a1' });
    const y = task({ id: tid(12), due_date: '2026-12-09', sort_key: 'a1' });
    const z = task({ id: tid(13), due_date: '2026-12-09', sort_key: 'a2' });
    expect(reorderKey([x, y, z], z.id, 1)).toBeNull();
    expect(reorderKey([x, y, z], x.id, 2)).not.toBeNull();
  });

  it('enables up and down only where a move would do something', () => {
    expect(main.map((_, i) => [canStep(main, i, -1), canStep(main, i, 1)])).toEqual([
      [false, true],
      [true, true],
      [true, false],
      [false, false],
    ]);
  });

  it.each([
    ['dragged above, dropped before', 0, 2, false, 1],
    ['dragged above, dropped after', 0, 2, true, 2],
    ['dragged below, dropped before', 2, 0, false, 0],
    ['dragged below, dropped after', 2, 0, true, 1],
  ] as const)('drop index: %s', (_n, from, row, after, expected) => {
    expect(dropIndex(main, main[from]!.id, row, after)).toBe(expected);
  });
});
