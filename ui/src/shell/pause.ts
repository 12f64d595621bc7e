/** End of a pause chosen in the tray menu, in epoch milliseconds:
 * "hour" is one hour from now; "tomorrow" is 08:00 local time of the next day,
 * or of the same day when it is still before 05:00 (a night owl's "tomorrow"). */
export function pauseEnd(choice: 'hour' | 'tomorrow', now: Date): number {
  if (choice === 'hour') return now.getTime() + 3_600_000;
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate() + (now.getHours() < 5 ? 0 : 1), 8, 0, 0, 0);
  return end.getTime();
}

export function isPauseChoice(value: unknown): value is 'hour' | 'tomorrow' {
  return value === 'hour' || value === 'tomorrow';
}
