import { describe, expect, it } from 'vitest';
import { msUntilAfterMidnight } from './midnight';

describe('delay until after the next midnight', () => {
  it.each([
    ['UTC, 23:00', 'UTC', '2026-12-09T23:00:00Z', 3_600_000 + 50],
    ['Berlin, 22:30 UTC = 23:30 local', 'Europe/Berlin', '2026-12-09T22:30:00Z', 1_800_000 + 50],
    // 28 March 2026: midnight to the 29th (summer time starts at 02:00 that night).
    ['Berlin before the clock change', 'Europe/Berlin', '2026-03-28T22:00:00Z', 3_600_000 + 50],
    ['Berlin day of the clock change (23 h)', 'Europe/Berlin', '2026-03-28T23:00:00Z', 23 * 3_600_000 + 50],
  ])('%s', (_n, tz, now, ms) => {
    expect(msUntilAfterMidnight(Date.parse(now), tz)).toBe(ms);
  });
});
