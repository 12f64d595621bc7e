import { describe, expect, it } from 'vitest';
import { addMonths, monthGrid, moveFocus } from './monthGrid';

describe('month grid', () => {
  it('starts on the Monday on or before the 1st and drops empty rows', () => {
    // February 2027 starts on a Monday and has exactly four weeks.
    const feb = monthGrid('2027-02-14');
    expect(feb).toHaveLength(4);
    expect(feb[0]![0]).toBe('2027-02-01');
    // December 2026 starts on a Tuesday: a leading blank, five rows.
    const dec = monthGrid('2026-12-09');
    expect(dec[0]).toEqual([null, '2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-05', '2026-12-06']);
    expect(dec).toHaveLength(5);
    expect(dec[4]!.filter(Boolean)).toEqual(['2026-12-28', '2026-12-29', '2026-12-30', '2026-12-31']);
  });
  it.each([
    // [a day of the month, rows, first cell, last cell]
    ['2026-08-01', 6, null, null], // 31 days from a Saturday: the 31st alone in row six
    ['2026-03-31', 6, null, null], // 31 days from a Sunday
    ['2026-05-20', 5, null, '2026-05-31'], // ends on a Sunday
    ['2027-02-14', 4, '2027-02-01', '2027-02-28'], // exactly four weeks
    ['2026-02-10', 5, null, null], // starts on a Sunday, ends on a Saturday
    ['2028-02-29', 5, null, null], // leap February from a Tuesday
  ] as const)('the month of %s has %i rows', (date, rows, first, last) => {
    const grid = monthGrid(date);
    expect(grid).toHaveLength(rows);
    expect(grid[0]![0]).toBe(first);
    expect(grid.at(-1)!.at(-1)).toBe(last);
    // Every day of the month appears once, in order, and nothing else does.
    const days = grid.flat().filter((d): d is string => d !== null);
    expect(days[0]).toBe(`${date.slice(0, 7)}-01`);
    expect(days.every((d, i) => d === `${date.slice(0, 7)}-${String(i + 1).padStart(2, '0')}`)).toBe(true);
  });
});

describe('grid keyboard', () => {
  const today = '2026-12-09';
  it.each([
    ['ArrowRight', '2026-12-10', '2026-12-11'],
    ['ArrowLeft', '2026-12-10', '2026-12-09'],
    ['ArrowLeft', '2026-12-09', '2026-12-09'], // past day disabled → today
    ['ArrowDown', '2026-12-28', '2027-01-04'],
    ['ArrowUp', '2026-12-12', '2026-12-09'], // the 5th is past → today
    ['Home', '2026-12-17', '2026-12-14'],
    ['End', '2026-12-17', '2026-12-20'],
    ['PageDown', '2027-01-31', '2027-02-28'],
    ['PageUp', '2027-03-31', '2027-02-28'],
    ['Enter', '2026-12-10', null],
  ])('%s from %s → %s', (key, from, to) => expect(moveFocus(from, key, today, false)).toBe(to));
  it('allows past days when asked', () => expect(moveFocus('2026-12-09', 'ArrowLeft', today, true)).toBe('2026-12-08'));
  it('adds months across years', () => expect(addMonths('2026-12-31', 2)).toBe('2027-02-28'));
});
