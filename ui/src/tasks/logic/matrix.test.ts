import { describe, expect, it } from 'vitest';
import { ME, OTHER, task, tid } from '../testing/fixtures';
import type { ListContext } from './context';
import { matrixQuadrants, quadrantOf, quadrantPatch, type Quadrant } from './matrix';

const today = '2026-12-09';
const ctx: ListContext = { userId: ME, today, timeZone: 'UTC' };

describe('quadrant of a task', () => {
  it.each([
    [{ due_date: '2026-12-10', priority: 2 }, 'do'],
    [{ due_date: '2026-12-01', priority: 3 }, 'do'],
    [{ due_date: '2026-12-11', priority: 2 }, 'schedule'],
    [{ due_date: null, priority: 3 }, 'schedule'],
    [{ due_date: today, priority: 1 }, 'delegate'],
    [{ due_date: '2026-12-11', priority: 1 }, 'eliminate'],
    [{ due_date: null, priority: 0 }, 'eliminate'],
  ] as const)('%o → %s', (t, q) => {
    expect(quadrantOf(t, today)).toBe(q);
  });
});

describe('moving into a quadrant', () => {
  it.each([
    ['eliminate → do', { due_date: null, priority: 0 }, 'do', { due_date: today, priority: 2 }],
    ['do → eliminate', { due_date: today, priority: 3 }, 'eliminate', { due_date: '2026-12-11', priority: 1 }],
    ['schedule → delegate', { due_date: '2026-12-20', priority: 2 }, 'delegate', { due_date: today, priority: 1 }],
    ['delegate → do changes only priority', { due_date: '2026-12-10', priority: 0 }, 'do', { priority: 2 }],
    ['same quadrant', { due_date: today, priority: 2 }, 'do', null],
  ] as const)('%s', (_n, over, target: Quadrant, expected) => {
    expect(quadrantPatch(task(over), target, today)).toEqual(expected);
  });
});

describe('matrix contents', () => {
  it('holds own open top-level tasks in today order; a held task stays at the end of its old quadrant', () => {
    const a = task({ id: tid(1), due_date: today, priority: 2, sort_key: 'a2' });
    const b = task({ id: tid(2), due_date: '2026-12-08', priority: 3, sort_key: 'a9' });
    const held = task({ id: tid(3), due_date: '2026-12-01', priority: 3, status: 'done', completed_at: '2026-12-09T08:00:00Z' });
    const others = [
      task({ assignee_id: OTHER, due_date: today, priority: 2 }),
      task({ parent_task_id: tid(1), due_date: today, priority: 2 }),
      task({ status: 'done', due_date: today, priority: 2 }),
    ];
    const q = matrixQuadrants([a, held, b, ...others], ctx, new Map([[held.id, 'do' as const]]));
    expect(q.do.map((t) => t.id)).toEqual([b.id, a.id, held.id]);
    expect(q.schedule.length + q.delegate.length + q.eliminate.length).toBe(0);
    expect(matrixQuadrants([a, held, b], ctx).do.map((t) => t.id)).toEqual([b.id, a.id]);
  });
});
