/** When "today" moves on: the delay until shortly after the next local
 *  midnight of a time zone. */
import { todayIn } from '../../core';

const HOUR = 3_600_000;

/** Milliseconds from `now` until 50 ms after the next change of the calendar
 *  date in `timeZone`. The change is searched by bisection between the
 *  nominal midnight ± 2 hours, so days shortened or lengthened by a clock
 *  change are handled. */
export function msUntilAfterMidnight(now: number, timeZone: string, slackMs = 50): number {
  const today = todayIn(timeZone, now);
  // Nominal: the same wall time tomorrow is about 24 h away; search forward.
  let lo = now;
  let hi = now + 26 * HOUR;
  while (todayIn(timeZone, hi) === today) hi += HOUR; // far-off zones, defensive
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (todayIn(timeZone, mid) === today) lo = mid;
    else hi = mid;
  }
  return hi - now + slackMs;
}
