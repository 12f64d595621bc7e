import { describe, expect, it, vi } from 'vitest';
import {
  formatDayMonth, formatLongDate, formatMonthYear, formatWeekday, formatShortDate, formatTime, formatPercent, nextMidnight, parseIsoDate,
  scheduleMidnightRefresh, todayIn, weekStart, type RefreshScheduler,
} from './format';

describe('calendar dates', () => {
  it.each(['2026-3-5', '2026-03-5', '20260305', '2026-02-30', '2026-13-01', ' 2026-03-05', 'x'])('rejects %j', (s) => {
    expect(() => parseIsoDate(s)).toThrow(`Kein ISO-Datum: ${s}`);
  });

  it('2026-03-29 is a Sunday whatever the process time zone', () => {
    expect(formatLongDate('2026-03-29', 'de')).toMatch(/^Sonntag/);
    expect(formatLongDate('2026-03-29', 'en')).toMatch(/^Sunday/);
    expect(formatShortDate('2026-03-29', 'en')).toMatch(/^Sun/);
  });

  it.each([
    ['de', 'long', 'Sonntag'], ['de', 'short', 'So'], ['en', 'long', 'Sunday'], ['en', 'short', 'Sun'],
  ] as const)('the weekday of 2026-03-29 in %s, %s, is %s', (language, width, name) => {
    expect(formatWeekday('2026-03-29', language, width)).toBe(name);
  });

  it('month and year name the month of the date, and reject a non-ISO date', () => {
    expect(formatMonthYear('2026-12-31', 'de')).toBe('Dezember 2026');
    expect(formatMonthYear('2026-01-01', 'en')).toBe('January 2026');
    expect(() => formatMonthYear('2026-1-1', 'en')).toThrow('Kein ISO-Datum: 2026-1-1');
  });

  it('day-and-month adds the year only when it differs from the reference', () => {
    expect(formatDayMonth('2026-05-04', 'en', 2026)).not.toMatch(/2026/);
    expect(formatDayMonth('2027-05-04', 'en', 2026)).toMatch(/2027/);
  });

  it('formats times and percentages', () => {
    expect(formatTime('09:05', 'de')).toBe('9:05');
    expect(formatTime('09:05:30', 'en')).toMatch(/^9:05/);
    expect(formatPercent(0.426, 'en')).toBe('43%');
  });

  it.each([
    ['2026-03-29', '2026-03-23'], ['2026-03-23', '2026-03-23'], ['2026-03-01', '2026-02-23'],
  ])('week of %s starts on Monday %s', (d, monday) => expect(weekStart(d)).toBe(monday));

});

describe('today and midnight in the profile time zone', () => {
  const instant = Date.UTC(2026, 2, 28, 23, 30); // 23:30 UTC on Saturday
  it.each([
    ['UTC', '2026-03-28'], ['Europe/Vienna', '2026-03-29'], ['America/New_York', '2026-03-28'], ['Pacific/Kiritimati', '2026-03-29'],
  ])('today in %s is %s', (zone, day) => expect(todayIn(zone, instant)).toBe(day));

  it.each([
    ['Europe/Vienna', Date.UTC(2026, 2, 28, 12), Date.UTC(2026, 2, 28, 23)],
    ['Europe/Vienna', Date.UTC(2026, 2, 29, 12), Date.UTC(2026, 2, 29, 22)], // summer time from 29 March
    ['America/Sao_Paulo', Date.UTC(2026, 5, 1, 12), Date.UTC(2026, 5, 2, 3)],
    ['UTC', Date.UTC(2026, 0, 1, 23, 59, 59), Date.UTC(2026, 0, 2)],
  ])('next midnight in %s', (zone, now, expected) => expect(nextMidnight(now, zone)).toBe(expected));

  it('refreshes 50 ms after each midnight and stops when cancelled', () => {
    vi.useFakeTimers();
    try {
      vi.setSystemTime(Date.UTC(2026, 0, 1, 22, 0));
      const scheduler: RefreshScheduler = { now: () => Date.now(), setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) };
      const hits: number[] = [];
      const stop = scheduleMidnightRefresh('UTC', () => hits.push(Date.now()), scheduler);
      vi.advanceTimersByTime(2 * 3_600_000 + 49);
      expect(hits).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(hits).toEqual([Date.UTC(2026, 0, 2, 0, 0, 0, 50)]);
      vi.advanceTimersByTime(24 * 3_600_000);
      expect(hits).toHaveLength(2);
      stop();
      vi.advanceTimersByTime(48 * 3_600_000);
      expect(hits).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
