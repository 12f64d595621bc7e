import { describe, expect, it } from 'vitest';
import { currentPreset, ruleForChoice } from './repeat';

describe('repeat preset of a task', () => {
  const TUE = '2026-12-08';
  it.each([
    [null, TUE, 'none'],
    ['FREQ=DAILY', TUE, 'daily'],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', TUE, 'weekdays'],
    ['FREQ=WEEKLY;BYDAY=TU', TUE, 'weekly'],
    ['FREQ=WEEKLY;BYDAY=WE', TUE, 'custom'],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=TU', TUE, 'custom'],
    ['FREQ=MONTHLY;BYMONTHDAY=8', TUE, 'monthly'],
    ['nonsense', TUE, 'custom'],
  ])('%s due %s → %s', (rule, due, expected) => expect(currentPreset(rule, due)).toBe(expected));

  it.each([
    ['none', null],
    ['daily', 'FREQ=DAILY'],
    ['weekly', 'FREQ=WEEKLY;BYDAY=TU'],
    ['monthly', 'FREQ=MONTHLY;BYMONTHDAY=8'],
  ] as const)('choice %s writes %s', (choice, rule) => expect(ruleForChoice(choice, TUE)).toBe(rule));
});
