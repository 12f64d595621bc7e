import { describe, expect, it } from 'vitest';
import { task } from '../testing/fixtures';
import { duePatch, normaliseDue, suggestedTime } from './due';

describe('due value normalisation', () => {
  it.each([
    [{ date: '2026-12-09', time: '09:30:15', durationMin: 30 }, { date: '2026-12-09', time: '09:30', durationMin: 30 }],
    [{ date: '2026-12-9', time: '09:30', durationMin: 30 }, { date: null, time: null, durationMin: null }],
    [{ date: '2026-12-09', time: '24:00', durationMin: 30 }, { date: '2026-12-09', time: null, durationMin: null }],
    [{ date: '2026-12-09', time: '9:30', durationMin: 30 }, { date: '2026-12-09', time: null, durationMin: null }],
    [{ date: '2026-12-09', time: '23:59', durationMin: 4 }, { date: '2026-12-09', time: '23:59', durationMin: null }],
    [{ date: '2026-12-09', time: '00:00', durationMin: 1440 }, { date: '2026-12-09', time: '00:00', durationMin: 1440 }],
    [{ date: '2026-12-09', time: '00:00', durationMin: 1441 }, { date: '2026-12-09', time: '00:00', durationMin: null }],
    [{ date: '2026-12-09', time: '00:00', durationMin: 7.5 }, { date: '2026-12-09', time: '00:00', durationMin: null }],
  ])('%o', (input, out) => expect(normaliseDue(input)).toEqual(out));
});

describe('due patch', () => {
  const t = task({ due_date: '2026-12-09', due_time: '10:00', duration_min: 30 });
  it.each([
    ['unchanged', { date: '2026-12-09', time: '10:00', durationMin: 30 }, null],
    ['duration only', { date: '2026-12-09', time: '10:00', durationMin: 60 }, { duration_min: 60 }],
    ['no date clears all three', { date: null, time: null, durationMin: null }, { due_date: null, due_time: null, duration_min: null }],
    ['new day keeps the rest', { date: '2026-12-10', time: '10:00', durationMin: 30 }, { due_date: '2026-12-10' }],
  ])('%s', (_n, v, expected) => expect(duePatch(t, v)).toEqual(expected));

  it('a recurring task cannot lose its date', () => {
    const r = task({ due_date: '2026-12-09', recurrence_rule: 'FREQ=DAILY' });
    expect(duePatch(r, { date: null, time: null, durationMin: null })).toBeNull();
    expect(duePatch(r, { date: '2026-12-10', time: null, durationMin: null })).toEqual({ due_date: '2026-12-10' });
  });
  it('compares against the normalised stored value (seconds from the backend)', () => {
    const s = task({ due_date: '2026-12-09', due_time: '10:00:00' });
    expect(duePatch(s, { date: '2026-12-09', time: '10:00', durationMin: null })).toBeNull();
  });
});

describe('suggested time', () => {
  const at = (hhmm: string) => Date.parse(`2026-12-09T${hhmm}:00Z`);
  it.each([
    ['2026-12-09', '21:40', '22:00'],
    ['2026-12-09', '23:10', '23:00'],
    ['2026-12-09', '06:10', '09:00'],
    ['2026-12-09', '09:00', '10:00'],
    ['2026-12-10', '21:40', '09:00'],
  ])('for %s at %s → %s', (date, now, expected) => {
    expect(suggestedTime(date, '2026-12-09', at(now), 'UTC')).toBe(expected);
  });
  it('uses the profile time zone', () => {
    // 20:40 UTC is 21:40 in Berlin.
    expect(suggestedTime('2026-12-09', '2026-12-09', at('20:40'), 'Europe/Berlin')).toBe('22:00');
  });
});
