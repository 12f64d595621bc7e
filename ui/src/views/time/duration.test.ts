import { describe, expect, it } from 'vitest';
import { formatAmount, formatClock, formatShort, msOnDate, splitByDate, taskTimes } from './duration';

const entry = (started_at: string, ended_at: string | null, over: { task_id?: string; deleted_at?: string | null } = {}) => ({
  task_id: 't1',
  started_at,
  ended_at,
  deleted_at: null,
  ...over,
});

describe('duration formats', () => {
  it.each([
    [0, '0:00:00', '0:00', '0:00 h'],
    [999, '0:00:00', '0:00', '0:00 h'],
    [59_000, '0:00:59', '0:00', '0:00 h'],
    [59_999, '0:00:59', '0:00', '0:00 h'],
    [60_000, '0:01:00', '0:01', '0:01 h'],
    [3_900_000, '1:05:00', '1:05', '1:05 h'],
    [5_400_000, '1:30:00', '1:30', '1:30 h'],
    [3_599_999, '0:59:59', '0:59', '0:59 h'],
    [36_000_000 + 61_000, '10:01:01', '10:01', '10:01 h'],
    [125 * 3_600_000, '125:00:00', '125:00', '125:00 h'],
    [-5_000, '0:00:00', '0:00', '0:00 h'],
    [Number.NaN, '0:00:00', '0:00', '0:00 h'],
  ])('%d ms: clock %s, short %s, amount %s', (ms, clock, short, amount) => {
    expect(formatClock(ms)).toBe(clock);
    expect(formatShort(ms)).toBe(short);
    expect(formatAmount(ms)).toBe(amount);
  });
});

describe('pieces per calendar date', () => {
  const NOW = Date.parse('2026-12-14T12:00:00Z');
  it.each([
    // Vienna is UTC+1 in winter: 23:30 to 00:45 local.
    ['across midnight', 'Europe/Vienna', '2026-12-13T22:30:00Z', '2026-12-13T23:45:00Z', [['2026-12-13', 30], ['2026-12-14', 45]]],
    ['within one day', 'Europe/Vienna', '2026-12-13T08:00:00Z', '2026-12-13T09:15:00Z', [['2026-12-13', 75]]],
    ['the same instants in New York stay on one date', 'America/New_York', '2026-12-13T22:30:00Z', '2026-12-13T23:45:00Z', [['2026-12-13', 75]]],
    ['over two midnights', 'UTC', '2026-12-12T23:00:00Z', '2026-12-14T01:00:00Z', [['2026-12-12', 60], ['2026-12-13', 1440], ['2026-12-14', 60]]],
    ['a running entry up to now', 'UTC', '2026-12-13T23:00:00Z', null, [['2026-12-13', 60], ['2026-12-14', 720]]],
    // The night of the spring change has 23 hours in Vienna.
    ['a day of 23 hours', 'Europe/Vienna', '2026-03-28T23:00:00Z', '2026-03-29T22:00:00Z', [['2026-03-29', 1380]]],
    ['ending at its start', 'UTC', '2026-12-13T10:00:00Z', '2026-12-13T10:00:00Z', []],
    ['ending before its start', 'UTC', '2026-12-13T10:00:00Z', '2026-12-13T09:00:00Z', []],
  ] as const)('%s', (_name, zone, start, end, expected) => {
    const pieces = splitByDate(entry(start, end), zone, NOW);
    expect(pieces.map((p) => [p.date, p.ms / 60_000])).toEqual(expected);
    for (const [date, minutes] of expected) expect(msOnDate(entry(start, end), date, zone, NOW)).toBe(minutes * 60_000);
  });

  it('a deleted entry has no pieces and counts nothing', () => {
    const e = entry('2026-12-13T08:00:00Z', '2026-12-13T09:00:00Z', { deleted_at: '2026-12-13T10:00:00Z' });
    expect(splitByDate(e, 'UTC', NOW)).toEqual([]);
    expect(msOnDate(e, '2026-12-13', 'UTC', NOW)).toBe(0);
  });

  it('today and total of a task: the 23:30-00:45 entry gives 45 minutes today and 75 in total; other tasks do not count', () => {
    const now = Date.parse('2026-12-14T09:00:00Z');
    const entries = [
      entry('2026-12-13T22:30:00Z', '2026-12-13T23:45:00Z'),
      entry('2026-12-14T08:00:00Z', null),
      entry('2026-12-14T07:00:00Z', '2026-12-14T08:00:00Z', { task_id: 't2' }),
    ];
    expect(taskTimes(entries, 't1', '2026-12-14', 'Europe/Vienna', now)).toEqual({ total: 135 * 60_000, today: 105 * 60_000 });
    expect(taskTimes(entries, 't1', '2026-12-13', 'Europe/Vienna', now).today).toBe(30 * 60_000);
  });
});
