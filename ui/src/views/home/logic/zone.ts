/** Wall-clock times in a time zone (the profile's, never the machine's). */
import { safeZone } from '../../../texts/format';

const formats = new Map<string, Intl.DateTimeFormat>();
function parts(instantMs: number, timeZone: string): Record<string, number> {
  const zone = safeZone(timeZone);
  let f = formats.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en', {
      year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23', timeZone: zone,
    });
    formats.set(zone, f);
  }
  const out: Record<string, number> = {};
  for (const p of f.formatToParts(new Date(instantMs))) if (p.type !== 'literal') out[p.type] = Number(p.value);
  return out;
}

/** The hour (0–23) and minute of an instant in `timeZone`. */
export function wallClock(instantMs: number, timeZone: string): { hour: number; minute: number } {
  const p = parts(instantMs, timeZone);
  return { hour: p.hour! % 24, minute: p.minute! };
}

function offsetMs(instantMs: number, timeZone: string): number {
  const p = parts(instantMs, timeZone);
  const asUtc = Date.UTC(p.year!, p.month! - 1, p.day!, p.hour! % 24, p.minute!, p.second!);
  return asUtc - Math.floor(instantMs / 1000) * 1000;
}

/** The instant of wall-clock `time` ("HH:MM") on `date` in `timeZone`. The
 *  offset is looked up at the guessed instant and once more, so days on which
 *  daylight saving changes get the offset that holds at that time. */
export function instantOf(date: string, time: string, timeZone: string): number {
  const [y, mo, d] = date.split('-').map(Number);
  const [h, mi] = time.split(':').map(Number);
  const local = Date.UTC(y!, mo! - 1, d!, h!, mi!);
  let guess = local - offsetMs(local, timeZone);
  guess = local - offsetMs(guess, timeZone);
  return guess;
}

/** "HH:MM" of an instant in `timeZone`. */
export function clockText(instantMs: number, timeZone: string): string {
  const { hour, minute } = wallClock(instantMs, timeZone);
  return `${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}`;
}
