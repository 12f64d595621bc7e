/** Recurrence rules: a small subset of RFC 5545 RRULE text, relative to a
 *  task's due date. Unacceptable texts never throw: they parse to null,
 *  classify as "custom" and have no next date. */
import { weekdayIndex } from '../util/dates';

export const WEEKDAYS = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'] as const;
export type Weekday = (typeof WEEKDAYS)[number];

export type ParsedRule =
  | { readonly freq: 'DAILY'; readonly interval: number }
  | { readonly freq: 'WEEKLY'; readonly interval: number; readonly byDay: readonly Weekday[] }
  | { readonly freq: 'MONTHLY'; readonly interval: number; readonly byMonthDay: number };

export const PRESETS = ['daily', 'weekdays', 'weekly', 'monthly'] as const;
export type Preset = (typeof PRESETS)[number];

const WHOLE = /^\d+$/;

/** Parses rule text; null for empty or unacceptable text. */
export function parseRule(text: string | null | undefined): ParsedRule | null {
  if (!text) return null;
  let rest = text;
  if (rest.toUpperCase().startsWith('RRULE:')) rest = rest.slice(6);
  const parts = new Map<string, string>();
  for (const part of rest.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) return null;
    parts.set(part.slice(0, eq).toUpperCase(), part.slice(eq + 1).toUpperCase());
  }
  for (const key of parts.keys()) {
    if (key !== 'FREQ' && key !== 'INTERVAL' && key !== 'BYDAY' && key !== 'BYMONTHDAY') return null;
  }
  let interval = 1;
  const rawInterval = parts.get('INTERVAL');
  if (rawInterval !== undefined) {
    if (!WHOLE.test(rawInterval)) return null;
    interval = Number(rawInterval);
    if (interval < 1 || interval > 99) return null;
  }
  const byDay = parts.get('BYDAY');
  const byMonthDay = parts.get('BYMONTHDAY');
  switch (parts.get('FREQ')) {
    case 'DAILY':
      if (byDay !== undefined || byMonthDay !== undefined) return null;
      return { freq: 'DAILY', interval };
    case 'WEEKLY': {
      if (byDay === undefined || byMonthDay !== undefined) return null;
      const entries = byDay.split(',').filter((d) => d !== '');
      if (entries.length === 0) return null;
      if (!entries.every((d) => (WEEKDAYS as readonly string[]).includes(d))) return null;
      return { freq: 'WEEKLY', interval, byDay: WEEKDAYS.filter((d) => entries.includes(d)) };
    }
    case 'MONTHLY': {
      if (byMonthDay === undefined || byDay !== undefined) return null;
      if (!/^-?\d+$/.test(byMonthDay)) return null;
      const day = Number(byMonthDay);
      if (!(day === -1 || (day >= 1 && day <= 31))) return null;
      return { freq: 'MONTHLY', interval, byMonthDay: day };
    }
    default:
      return null;
  }
}

/** The canonical text of a parsed rule. */
export function canonicalRule(rule: ParsedRule): string {
  const interval = rule.interval > 1 ? `;INTERVAL=${rule.interval}` : '';
  switch (rule.freq) {
    case 'DAILY':
      return `FREQ=DAILY${interval}`;
    case 'WEEKLY':
      return `FREQ=WEEKLY${interval};BYDAY=${rule.byDay.join(',')}`;
    case 'MONTHLY':
      return `FREQ=MONTHLY${interval};BYMONTHDAY=${rule.byMonthDay}`;
  }
}

/** The rule text of a preset for a task due on `dueDate`. */
export function presetRule(preset: Preset, dueDate: string): string {
  switch (preset) {
    case 'daily':
      return 'FREQ=DAILY';
    case 'weekdays':
      return 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR';
    case 'weekly':
      return `FREQ=WEEKLY;BYDAY=${WEEKDAYS[weekdayIndex(dueDate)]}`;
    case 'monthly':
      return `FREQ=MONTHLY;BYMONTHDAY=${Number(dueDate.slice(8, 10))}`;
  }
}

/** null for no rule, the matching preset for `dueDate`, else "custom". */
export function classifyRule(text: string | null | undefined, dueDate?: string | null): Preset | 'custom' | null {
  if (!text) return null;
  const rule = parseRule(text);
  if (!rule) return 'custom';
  if (!dueDate) return 'custom';
  const canonical = canonicalRule(rule);
  for (const preset of PRESETS) if (presetRule(preset, dueDate) === canonical) return preset;
  return 'custom';
}
