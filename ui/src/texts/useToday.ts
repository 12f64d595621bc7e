import { useEffect, useState } from 'react';
import { scheduleMidnightRefresh, systemRefreshScheduler, todayIn, type RefreshScheduler } from './format';

/** "Today" in the profile time zone for views that show dates; re-renders
 * 50 ms after each local midnight of that zone so the date moves on while
 * the panel stays open. */
export function useToday(timeZone: string, scheduler: RefreshScheduler = systemRefreshScheduler): string {
  const [today, setToday] = useState(() => todayIn(timeZone, scheduler.now()));
  useEffect(() => {
    setToday(todayIn(timeZone, scheduler.now()));
    return scheduleMidnightRefresh(timeZone, () => setToday(todayIn(timeZone, scheduler.now())), scheduler);
  }, [timeZone, scheduler]);
  return today;
}
