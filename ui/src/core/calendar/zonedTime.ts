/** Wall-clock arithmetic in the profile's time zone. Calendar positions are
 *  clock-time minutes (hours × 60 + minutes as shown on a clock), never
 *  minutes elapsed since midnight: on a daylight-saving day the two differ
 *  by an hour, and tasks, hour rows and events must share one scale. */
export const DAY_MINUTES = 1440;

const QUARTER_MS = 15 * 60_000;
const formats = new Map<string, Intl.DateTimeFormat | null>();
const offsets = new Map<string, Map<number, number>>();

function format(timeZone: string): Intl.DateTimeFormat | null {
  let f = formats.get(timeZone);
  if (f === undefined) {
    try {
      f = new Intl.DateTimeFormat('en-US', { timeZone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
    } catch {
      f = null; // an unknown zone reads as UTC
    }
    formats.set(timeZone, f);
  }
  return f;
}

/** The zone's offset from UTC at `ms`, in milliseconds. Every zone changes
 *  its offset on a quarter hour, so one lookup per quarter hour is kept;
 *  the calendar asks this thousands of times per render. */
function offsetAt(ms: number, timeZone: string): number {
  const f = format(timeZone);
  if (!f) return 0;
  const bucket = Math.floor(ms / QUARTER_MS);
  let cache = offsets.get(timeZone);
  if (!cache) offsets.set(timeZone, (cache = new Map()));
  const hit = cache.get(bucket);
  if (hit !== undefined) return hit;
  const at = bucket * QUARTER_MS;
  const p: Record<string, number> = {};
  for (const part of f.formatToParts(new Date(at))) if (part.type !== 'literal') p[part.type] = Number(part.value);
  const local = Date.UTC(p.year!, p.month! - 1, p.day!, p.hour! % 24, p.minute!, p.second!);
  const offset = local - at;
  if (cache.size > 100_000) cache.clear();
  cache.set(bucket, offset);
  return offset;
}

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0');
}

/** The date and clock-time minute of instant `ms` in `timeZone`. */
export function zonedParts(ms: number, timeZone: string): { date: string; minute: number } {
  const d = new Date(ms + offsetAt(ms, timeZone));
  return {
    date: `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`,
    minute: d.getUTCHours() * 60 + d.getUTCMinutes(),
  };
}

/** The instants whose wall clock in `timeZone` may read `local` (the clock
 *  reading as if it were UTC): one normally, the two around a change. */
function candidates(local: number, timeZone: string): number[] {
  const first = local - offsetAt(local, timeZone);
  const second = local - offsetAt(first, timeZone);
  return first === second ? [first] : [Math.min(first, second), Math.max(first, second)];
}

/** The instant the day `date` begins in `timeZone` (its first existing minute). */
export function startOfZonedDay(date: string, timeZone: string): number {
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  const local = Date.UTC(y, m - 1, d);
  const exact = candidates(local, timeZone).find((ms) => ms + offsetAt(ms, timeZone) === local);
  if (exact !== undefined) return exact;
  // Midnight falls into a gap: the day begins when the clock jumps.
  const before = local - offsetAt(local - 86_400_000, timeZone);
  for (let ms = before; ms < before + 86_400_000; ms += QUARTER_MS) if (zonedParts(ms, timeZone).date === date) return ms;
  return before;
}

/** Whether clock time `minute` exists on `date` in `timeZone` (it does not
 *  inside a spring-forward gap). */
export function localTimeExists(date: string, minute: number, timeZone: string): boolean {
  if (minute < 0 || minute >= DAY_MINUTES) return false;
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  const local = Date.UTC(y, m - 1, d, Math.floor(minute / 60), minute % 60);
  return candidates(local, timeZone).some((ms) => ms + offsetAt(ms, timeZone) === local);
}

/** "HH:MM" of a clock-time minute. */
export function minuteToTime(minute: number): string {
  return `${pad(Math.floor(minute / 60))}:${pad(minute % 60)}`;
}

/** Clock-time minute of "HH:MM" (or "HH:MM:SS"), or null. */
export function timeToMinute(time: string | null | undefined): number | null {
  const m = /^(\d{2}):(\d{2})(?::\d{2})?$/.exec(time ?? '');
  if (!m) return null;
  const h = Number(m[1]);
  const mi = Number(m[2]);
  return h < 24 && mi < 60 ? h * 60 + mi : null;
}
