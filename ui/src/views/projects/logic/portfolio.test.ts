import { describe, expect, it } from 'vitest';
import type { Milestone } from '../../../core';
import { nextMilestones } from './portfolio';
import { orderMilestones } from './projects';

function milestone(id: string, projectId: string, over: Partial<Milestone> = {}): Milestone {
  return { id, project_id: projectId, title: id, due_date: null, done_at: null, sort_key: 'a0', deleted_at: null, field_clock: {}, ...over } as Milestone;
}

// Listed in an order that differs from milestone order, so a pass that kept
// the first or last one seen would pick wrongly.
const MILESTONES: Milestone[] = [
  // p1: the earliest due date wins over an earlier sort key and over no date.
  milestone('a-nodate', 'p1', { sort_key: 'a0' }),
  milestone('a-late', 'p1', { due_date: '2026-05-01' }),
  milestone('a-early-done', 'p1', { due_date: '2026-03-01', done_at: '2026-03-02T00:00:00Z' }),
  milestone('a-early', 'p1', { due_date: '2026-04-01', sort_key: 'b0' }),
  // p2: same due date, the sort key decides, then the id.
  milestone('b-2', 'p2', { due_date: '2026-04-01', sort_key: 'b0' }),
  milestone('b-1z', 'p2', { due_date: '2026-04-01', sort_key: 'a0' }),
  milestone('b-1a', 'p2', { due_date: '2026-04-01', sort_key: 'a0' }),
  // p3: only undated ones left open.
  milestone('c-x', 'p3', { sort_key: 'b0' }),
  milestone('c-deleted', 'p3', { sort_key: 'a0', deleted_at: '2026-01-01T00:00:00Z' as unknown as null }),
  milestone('c-y', 'p3', { sort_key: 'a1' }),
  // p4: all done or deleted.
  milestone('d-done', 'p4', { done_at: '2026-01-01T00:00:00Z' }),
  milestone('d-deleted', 'p4', { deleted_at: '2026-01-01T00:00:00Z' as unknown as null }),
];

describe('nextMilestones', () => {
  const next = nextMilestones(MILESTONES);
  it.each([
    ['p1', 'a-early'],
    ['p2', 'b-1a'],
    ['p3', 'c-y'],
    ['p4', undefined],
    ['unknown', undefined],
  ])('%s: %s', (projectId, id) => {
    expect(next.get(projectId)?.id).toBe(id);
  });

  it('agrees with the first open milestone of the project order for every project', () => {
    for (const p of ['p1', 'p2', 'p3', 'p4']) {
      expect(next.get(p)).toBe(orderMilestones(MILESTONES, p).find((m) => m.done_at === null));
    }
  });
});
