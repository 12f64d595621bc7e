import { describe, expect, it } from 'vitest';
import { pauseEnd } from './pause';

// Local times: the rule is about the system time zone, so cases are built
// and checked in local time whatever zone the test runs in.
const local = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi);

describe('tray pause end', () => {
  it.each([
    ['03:00 pauses until 08:00 the same day', local(2026, 3, 10, 3), local(2026, 3, 10, 8)],
    ['04:59 is still the same day', local(2026, 3, 10, 4, 59), local(2026, 3, 10, 8)],
    ['05:00 pauses until 08:00 the next day', local(2026, 3, 10, 5), local(2026, 3, 11, 8)],
    ['23:30 pauses until 08:00 the next day', local(2026, 3, 10, 23, 30), local(2026, 3, 11, 8)],
    ['month end rolls over', local(2026, 1, 31, 12), local(2026, 2, 1, 8)],
  ])('tomorrow: %s', (_, now, end) => {
    expect(pauseEnd('tomorrow', now)).toBe(end.getTime());
  });

  it('hour is now plus 3 600 000 ms', () => {
    const now = local(2026, 3, 10, 12, 34);
    expect(pauseEnd('hour', now)).toBe(now.getTime() + 3_600_000);
  });
});
