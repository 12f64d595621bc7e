import { describe, expect, it } from 'vitest';
import type { TimeEntry } from '../../core';
import { personName, projectTimeRows, reportRecords, summarise } from './projectTime';

const ME = 'me';
const BEN = 'ben';
const NOW = Date.parse('2026-12-13T12:00:00Z');
const entry = (id: string, task_id: string, started_at: string, ended_at: string | null, user_id = ME): TimeEntry =>
  ({ id, user_id, task_id, started_at, ended_at, deleted_at: null, field_clock: {} }) as TimeEntry;

describe('project rows', () => {
  const tasks = new Set(['a', 'b']);
  const server = [
    { task_id: 'a', user_id: BEN, seconds: 600 },
    { task_id: 'a', user_id: ME, seconds: 99_999 }, // the user's own server row: replaced by the local one
    { task_id: 'x', user_id: BEN, seconds: 60 }, // a task outside the project
    { task_id: 'b', user_id: BEN, seconds: 0 }, // nothing recorded
  ];
  const entries = [
    entry('e1', 'a', '2026-12-13T11:00:00Z', '2026-12-13T11:30:00Z'),
    entry('e2', 'b', '2026-12-13T11:50:00Z', null),
    entry('e3', 'x', '2026-12-13T10:00:00Z', '2026-12-13T11:00:00Z'),
    entry('e4', 'b', '2026-12-13T09:00:00Z', '2026-12-13T08:00:00Z'),
  ];

  it('others from the server, the user from the own entries (a running one up to now), the rest dropped', () => {
    expect(projectTimeRows(server, entries, tasks, ME, NOW)).toEqual([
      { taskId: 'a', userId: BEN, ms: 600_000 },
      { taskId: 'a', userId: ME, ms: 1_800_000 },
      { taskId: 'b', userId: ME, ms: 600_000 },
    ]);
  });

  it('a running timer counts up live', () => {
    const later = projectTimeRows(server, entries, tasks, ME, NOW + 60_000);
    expect(later.find((r) => r.taskId === 'b')?.ms).toBe(660_000);
  });

  it('without the server (offline, failed read) only the own rows remain', () => {
    expect(projectTimeRows(null, entries, tasks, ME, NOW).map((r) => r.userId)).toEqual([ME, ME]);
  });

  it('totals: grand total, own share, tasks largest first and equal ones by title', () => {
    const rows = [
      { taskId: 'a', userId: BEN, ms: 600_000 },
      { taskId: 'a', userId: ME, ms: 600_000 },
      { taskId: 'b', userId: ME, ms: 1_200_000 },
      { taskId: 'c', userId: BEN, ms: 300_000 },
      { taskId: 'd', userId: BEN, ms: 300_000 },
    ];
    const titles = new Map([['a', 'Alpha'], ['b', 'Beta'], ['c', 'Zeta'], ['d', 'Ähre']]);
    expect(summarise(rows, titles, ME, new Intl.Collator('de'))).toEqual({
      total: 3_000_000,
      mine: 1_800_000,
      tasks: [
        { taskId: 'a', title: 'Alpha', ms: 1_200_000 },
        { taskId: 'b', title: 'Beta', ms: 1_200_000 },
        { taskId: 'd', title: 'Ähre', ms: 300_000 },
        { taskId: 'c', title: 'Zeta', ms: 300_000 },
      ],
    });
  });
});

describe('people and records', () => {
  const members = new Map([[ME, 'mia@example.com'], [BEN, 'Ben'], ['blank', '  ']]);
  it.each([
    [ME, 'Mia', 'Mia'],
    [ME, null, 'mia@example.com'],
    [ME, ' ', 'mia@example.com'],
    [BEN, 'Mia', 'Ben'],
    ['blank', 'Mia', 'Unbekannt'],
    ['gone', 'Mia', 'Unbekannt'],
  ])('%s with display name %j is %j', (user, display, name) => {
    expect(personName(user, { id: ME, displayName: display }, members, 'Unbekannt')).toBe(name);
  });

  it('the user without any name is an empty cell', () => {
    expect(personName(ME, { id: ME, displayName: null }, new Map(), 'Unbekannt')).toBe('');
  });

  it('one record per row, milliseconds rounded to seconds', () => {
    const rows = [
      { taskId: 'a', userId: ME, ms: 1_499 },
      { taskId: 'a', userId: BEN, ms: 3_618_400 },
    ];
    expect(reportRecords(rows, new Map([['a', 'Alpha']]), (u) => (u === ME ? 'Mia' : 'Ben'))).toEqual([
      { task: 'Alpha', person: 'Mia', seconds: 1 },
      { task: 'Alpha', person: 'Ben', seconds: 3618 },
    ]);
  });
});
