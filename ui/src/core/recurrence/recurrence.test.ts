import { describe, expect, it } from 'vitest';
import { canonicalRule, classifyRule, parseRule, presetRule } from './rule';
import { nextDueDate } from './nextDate';

describe('parse and canonical text', () => {
  it.each([
    ['freq=daily;interval=3', 'FREQ=DAILY;INTERVAL=3'],
    ['FREQ=DAILY', 'FREQ=DAILY'],
    ['FREQ=DAILY;INTERVAL=1', 'FREQ=DAILY'],
    ['RRULE:FREQ=WEEKLY;BYDAY=WE,MO,MO', 'FREQ=WEEKLY;BYDAY=MO,WE'],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=FR,,MO', 'FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR'],
    ['FREQ=MONTHLY;BYMONTHDAY=-1', 'FREQ=MONTHLY;BYMONTHDAY=-1'],
    ['FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=5', 'FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=5'],
    ['FREQ=DAILY;INTERVAL=99', 'FREQ=DAILY;INTERVAL=99'],
  ])('%j → %j', (text, canonical) => {
    const rule = parseRule(text);
    expect(rule).not.toBeNull();
    expect(canonicalRule(rule!)).toBe(canonical);
  });

  it.each([
    '',
    null,
    'FREQ=DAILY;COUNT=5',
    'FREQ=DAILY;UNTIL=20250101',
    'FREQ=DAILY;INTERVAL=0',
    'FREQ=DAILY;INTERVAL=100',
    'FREQ=DAILY;INTERVAL=x',
    'FREQ=DAILY;BYDAY=MO',
    'FREQ=DAILY;',
    'FREQ=WEEKLY',
    'FREQ=WEEKLY;BYDAY=',
    'FREQ=WEEKLY;BYDAY=XX',
    'FREQ=WEEKLY;BYDAY=MO;BYMONTHDAY=1',
    'FREQ=MONTHLY',
    'FREQ=MONTHLY;BYMONTHDAY=0',
    'FREQ=MONTHLY;BYMONTHDAY=32',
    'FREQ=MONTHLY;BYMONTHDAY=-2',
    'FREQ=MONTHLY;BYMONTHDAY=5;BYDAY=MO',
    'FREQ=YEARLY',
    'INTERVAL=2',
    'FREQ',
  ])('refuses %j', (text) => {
    expect(parseRule(text)).toBeNull();
  });
});

describe('next date', () => {
  it.each([
    ['freq=daily;interval=3', '2025-01-01', '2025-01-04'],
    ['FREQ=DAILY', '2024-02-28', '2024-02-29'],
    ['FREQ=WEEKLY;BYDAY=MO,WE', '2025-01-08', '2025-01-13'],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR', '2025-01-06', '2025-01-10'],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR', '2025-01-10', '2025-01-20'],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', '2025-01-10', '2025-01-13'],
    ['FREQ=MONTHLY;BYMONTHDAY=31', '2025-01-31', '2025-02-28'],
    ['FREQ=MONTHLY;BYMONTHDAY=31', '2025-02-28', '2025-03-31'],
    ['FREQ=MONTHLY;BYMONTHDAY=5', '2025-01-20', '2025-02-05'],
    ['FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=5', '2025-01-05', '2025-04-05'],
    ['FREQ=MONTHLY;BYMONTHDAY=-1', '2025-01-15', '2025-01-31'],
    ['FREQ=MONTHLY;BYMONTHDAY=5', '2025-12-10', '2026-01-05'],
    ['FREQ=MONTHLY;INTERVAL=12;BYMONTHDAY=29', '2024-02-29', '2025-02-28'],
  ])('%s after %s is %s', (rule, due, next) => {
    expect(nextDueDate(rule, due)).toBe(next);
  });

  it('gives nothing for a rule that does not parse', () => {
    expect(nextDueDate('FREQ=DAILY;COUNT=5', '2025-01-01')).toBeNull();
    expect(nextDueDate('FREQ=DAILY', 'soon')).toBeNull();
  });
});

describe('presets and classification', () => {
  it.each([
    ['daily', '2025-01-08', 'FREQ=DAILY'],
    ['weekdays', '2025-01-08', 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR'],
    ['weekly', '2025-01-08', 'FREQ=WEEKLY;BYDAY=WE'],
    ['monthly', '2025-01-08', 'FREQ=MONTHLY;BYMONTHDAY=8'],
  ] as const)('preset %s for %s', (preset, due, rule) => {
    expect(presetRule(preset, due)).toBe(rule);
  });

  it.each([
    ['FREQ=WEEKLY;BYDAY=WE', '2025-01-08', 'weekly'],
    ['FREQ=WEEKLY;BYDAY=WE', '2025-01-09', 'custom'],
    ['freq=daily', '2025-01-09', 'daily'],
    ['FREQ=WEEKLY;BYDAY=FR,TH,WE,TU,MO', '2025-01-09', 'weekdays'],
    ['FREQ=MONTHLY;BYMONTHDAY=9', '2025-01-09', 'monthly'],
    ['FREQ=DAILY;INTERVAL=2', '2025-01-09', 'custom'],
    ['FREQ=DAILY;COUNT=2', '2025-01-09', 'custom'],
    ['FREQ=DAILY', null, 'custom'],
    [null, '2025-01-09', null],
    ['', '2025-01-09', null],
  ])('%j due %j classifies as %j', (rule, due, expected) => {
    expect(classifyRule(rule, due)).toBe(expected);
  });
});
