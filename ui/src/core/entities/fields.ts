/** Field readers for the normalisers. Each returns the checked value (with
 *  the table's default for an absent field) or throws `INVALID`, a shared
 *  marker without a stack so a dropped row costs little. */
import { isUuid } from '../clock/ids';
import { isValidKey } from '../sortkeys/sortKey';
import { isPlainObject } from '../util/json';

export const INVALID = Object.freeze({ invalid: true });

export const DATE_RE = /^\d{4}-\d{2}-\d{2}$/;
const TIME_RE = /^([01]\d|2[0-3]):[0-5]\d(:[0-5]\d(\.\d+)?)?$/;
const COLOR_RE = /^#[0-9A-Fa-f]{6}$/;

function fail(): never {
  throw INVALID;
}

export function text(v: unknown): string {
  return typeof v === 'string' ? v : fail();
}

export function textOr(v: unknown, dflt: string): string {
  return v === undefined ? dflt : text(v);
}

export function textOrNull(v: unknown): string | null {
  return v === undefined || v === null ? null : text(v);
}

export function uuid(v: unknown): string {
  return isUuid(v) ? v : fail();
}

export function uuidOrNull(v: unknown): string | null {
  return v === undefined || v === null ? null : uuid(v);
}

export function dateOrNull(v: unknown): string | null {
  if (v === undefined || v === null) return null;
  return typeof v === 'string' && DATE_RE.test(v) ? v : fail();
}

/** A time of day cut to "HH:MM" (the backend may append seconds). */
export function timeOrNull(v: unknown): string | null {
  if (v === undefined || v === null) return null;
  return typeof v === 'string' && TIME_RE.test(v) ? v.slice(0, 5) : fail();
}

const TIMESTAMP_RE = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}/;

/** An ISO 8601 date and time (checked by its shape; parsing every timestamp
 *  of every row would dominate the view state's cost). */
export function timestamp(v: unknown): string {
  return typeof v === 'string' && TIMESTAMP_RE.test(v) ? v : fail();
}

/** A time of reading: the ISO text itself, or a function that gives it when
 *  a default needs it (most rows carry their own timestamps). */
export type ReadingTime = string | (() => string);

export function timestampOr(v: unknown, dflt: ReadingTime): string {
  if (v === undefined || v === null) return typeof dflt === 'string' ? dflt : dflt();
  return timestamp(v);
}

export function timestampOrNull(v: unknown): string | null {
  return v === undefined || v === null ? null : timestamp(v);
}

export function color(v: unknown, dflt: string): string {
  if (v === undefined || v === null) return dflt;
  return typeof v === 'string' && COLOR_RE.test(v) ? v : fail();
}

export function sortKey(v: unknown): string {
  if (v === undefined || v === null) return 'a0';
  return isValidKey(v) ? v : fail();
}

export function bool(v: unknown, dflt: boolean): boolean {
  if (v === undefined || v === null) return dflt;
  return typeof v === 'boolean' ? v : fail();
}

export function intInRange(v: unknown, min: number, max: number, dflt: number): number {
  if (v === undefined || v === null) return dflt;
  return Number.isInteger(v) && (v as number) >= min && (v as number) <= max ? (v as number) : fail();
}

export function intOrNull(v: unknown, min: number, max: number): number | null {
  if (v === undefined || v === null) return null;
  return Number.isInteger(v) && (v as number) >= min && (v as number) <= max ? (v as number) : fail();
}

export function oneOf<T extends string>(v: unknown, values: readonly T[], dflt: T): T {
  if (v === undefined) return dflt;
  return typeof v === 'string' && (values as readonly string[]).includes(v) ? (v as T) : fail();
}

export function oneOfOrNull<T extends string>(v: unknown, values: readonly T[]): T | null {
  if (v === undefined || v === null) return null;
  return typeof v === 'string' && (values as readonly string[]).includes(v) ? (v as T) : fail();
}

/** A `field_clock`: an object of HLC texts; absent means {}. The replica
 *  freezes the clocks it stores, and those are shared as they are; any other
 *  object is checked and copied. */
export function fieldClock(v: unknown): Readonly<Record<string, string>> {
  if (v === undefined || v === null) return EMPTY_CLOCK;
  if (!isPlainObject(v)) fail();
  if (Object.isFrozen(v)) return v as Readonly<Record<string, string>>;
  const out: Record<string, string> = {};
  for (const k in v) {
    const s = v[k];
    if (typeof s !== 'string') fail();
    out[k] = s;
  }
  return Object.freeze({ ...out });  // spread: fast properties (see cloneJson)
}

const EMPTY_CLOCK: Readonly<Record<string, string>> = Object.freeze({});

/** Adds `server_seq` to `out` when the stored row carries a number. */
export function withSeq<T extends object>(out: T, v: unknown): T {
  if (typeof v === 'number' && Number.isFinite(v)) (out as { server_seq?: number }).server_seq = v;
  else if (v !== undefined && v !== null) fail();
  return out;
}
