/** The profile's today, moving on by itself 50 ms after each local midnight
 *  of the profile time zone. */
import { useEffect, useState } from 'react';
import { todayIn } from '../../core';
import { msUntilAfterMidnight } from '../logic/midnight';

export function useToday(timeZone: string, now: () => number): string {
  const [, setTick] = useState(0);
  const today = todayIn(timeZone, now());
  useEffect(() => {
    const timer = setTimeout(() => setTick((n) => n + 1), msUntilAfterMidnight(now(), timeZone));
    return () => clearTimeout(timer);
  }, [today, timeZone, now]);
  return today;
}
