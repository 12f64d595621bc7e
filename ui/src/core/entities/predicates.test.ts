import { describe, expect, it } from 'vitest';
import {
  archivedCollection,
  isMine,
  isOpen,
  isOverdue,
  runningTimers,
  sortMembers,
  todayIn,
  trackedMs,
} from './predicates';
import type { Member } from './types';

describe('predicates', () => {
  it('open and archived collections', () => {
    expect(isOpen({ archived_at: null, deleted_at: null })).toBe(true);
    expect(isOpen({ archived_at: '2025-01-01T00:00:00Z', deleted_at: null })).toBe(false);
    const rows = [
      { id: 'a', archived_at: '2025-01-01T00:00:00Z', deleted_at: null },
      { id: 'b', archived_at: '2025-03-01T00:00:00Z', deleted_at: null },
      { id: 'c', archived_at: '2025-04-01T00:00:00Z', deleted_at: '2025-04-02T00:00:00Z' },
      { id: 'd', archived_at: null, deleted_at: null },
    ];
    expect(archivedCollection(rows).map((r) => r.id)).toEqual(['b', 'a']);
  });

  it.each([
    [{ assignee_id: 'me', created_by: 'other' }, true],
    [{ assignee_id: 'other', created_by: 'me' }, false],
    [{ assignee_id: null, created_by: 'me' }, true],
    [{ assignee_id: null, created_by: null }, false],
  ])('mine: %j → %s', (task, expected) => {
    expect(isMine(task, 'me')).toBe(expected);
  });

  it.each([
    // 23:30 UTC on Dec 31 is already Jan 1 in Berlin, still Dec 31 in New York.
    ['Europe/Berlin', Date.UTC(2024, 11, 31, 23, 30), '2025-01-01'],
    ['America/New_York', Date.UTC(2024, 11, 31, 23, 30), '2024-12-31'],
    ['Pacific/Kiritimati', Date.UTC(2024, 11, 31, 10, 30), '2025-01-01'],
    ['Not/AZone', Date.UTC(2024, 11, 31, 23, 30), '2024-12-31'],
  ])('today in %s', (tz, now, expected) => {
    expect(todayIn(tz, now)).toBe(expected);
  });

  it('overdue is open and due before today in the profile time zone', () => {
    const today = todayIn('Europe/Berlin', Date.UTC(2024, 11, 31, 23, 30));
    expect(isOverdue({ status: 'todo', due_date: '2024-12-31' }, today)).toBe(true);
    expect(isOverdue({ status: 'done', due_date: '2024-12-31' }, today)).toBe(false);
    expect(isOverdue({ status: 'doing', due_date: '2025-01-01' }, today)).toBe(false);
    expect(isOverdue({ status: 'todo', due_date: null }, today)).toBe(false);
  });

  it('running timers: own, live, without end, newest first', () => {
    const entries = [
      { id: '1', user_id: 'me', started_at: '2025-01-01T08:00:00Z', ended_at: null, deleted_at: null },
      { id: '2', user_id: 'me', started_at: '2025-01-01T09:00:00Z', ended_at: null, deleted_at: null },
      { id: '3', user_id: 'me', started_at: '2025-01-01T10:00:00Z', ended_at: '2025-01-01T11:00:00Z', deleted_at: null },
      { id: '4', user_id: 'other', started_at: '2025-01-01T10:00:00Z', ended_at: null, deleted_at: null },
      { id: '5', user_id: 'me', started_at: '2025-01-01T10:00:00Z', ended_at: null, deleted_at: '2025-01-01T10:01:00Z' },
    ];
    expect(runningTimers(entries, 'me').map((e) => e.id)).toEqual(['2', '1']);
  });

  it.each([
    [{ started_at: '2025-01-01T08:00:00Z', ended_at: '2025-01-01T09:00:00Z' }, 3_600_000],
    [{ started_at: '2025-01-01T08:00:00Z', ended_at: null }, 1_800_000],
    [{ started_at: '2025-01-01T09:00:00Z', ended_at: '2025-01-01T08:00:00Z' }, 0],
    [{ started_at: '2025-01-01T08:00:00Z', ended_at: null, deleted_at: '2025-01-01T08:10:00Z' }, 0],
  ])('tracked duration of %j', (entry, expected) => {
    expect(trackedMs(entry, Date.parse('2025-01-01T08:30:00Z'))).toBe(expected);
  });

  it('orders members owner, editors, viewers, by name within a role', () => {
    const members: Member[] = [
      { userId: '1', role: 'viewer', name: 'Anna' },
      { userId: '2', role: 'editor', name: 'Zoe' },
      { userId: '3', role: 'owner', name: 'Max' },
      { userId: '4', role: 'editor', name: 'ben' },
    ];
    expect(sortMembers(members).map((m) => m.userId)).toEqual(['3', '4', '2', '1']);
  });
});
