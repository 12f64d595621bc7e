/** Hybrid logical clock. Stamps are "<13-digit ms>:<4-digit counter>:<node>"
 *  and compare as plain strings, which orders them by (ms, counter, node). */
import { ClockExhaustedError, NodeIdError } from '../errors';
import { systemNow, type Now } from './random';

export const HLC_RE = /^(\d{13}):(\d{4}):([0-9a-z]{1,16})$/;
const NODE_RE = /^[0-9a-z]{1,16}$/;
const MAX_COUNTER = 9999;
/** The largest millisecond value 13 digits can hold. */
export const MAX_HLC_MS = 9_999_999_999_999;
/** A received stamp further ahead of the wall clock than this is not
 *  adopted: one device with a wrong clock (or a forged stamp) must not drag
 *  every other clock into the far future, where its next ticks would run out
 *  of digits. */
export const MAX_DRIFT_MS = 24 * 60 * 60 * 1000;

/** True when `value` is a well-formed HLC. */
export function isHlc(value: unknown): value is string {
  return typeof value === 'string' && HLC_RE.test(value);
}

/** Formats the parts of a stamp. */
export function formatHlc(ms: number, counter: number, node: string): string {
  return `${String(ms).padStart(13, '0')}:${String(counter).padStart(4, '0')}:${node}`;
}

/** One clock per sync engine. `tick` stamps a local write; `receive` learns a
 *  stamp seen elsewhere so later ticks sort after it. */
export class HybridClock {
  readonly node: string;
  private readonly now: Now;
  private ms = 0;
  private counter = 0;

  constructor(node: string, now: Now = systemNow) {
    if (!NODE_RE.test(node)) throw new NodeIdError();
    this.node = node;
    this.now = now;
  }

  /** Returns a new stamp, later than every stamp this clock made or
   *  adopted, and always a valid one: when the counter runs over, the
   *  milliseconds advance; when the milliseconds would need a 14th digit the
   *  tick fails with `ClockExhaustedError` instead of making a stamp that
   *  sorts wrong and that the backend refuses. */
  tick(): string {
    const wall = this.wall();
    if (wall > this.ms) {
      this.ms = wall;
      this.counter = 0;
    } else if (this.counter < MAX_COUNTER) {
      this.counter += 1;
    } else {
      if (this.ms >= MAX_HLC_MS) throw new ClockExhaustedError();
      this.ms += 1;
      this.counter = 0;
    }
    return formatHlc(this.ms, this.counter, this.node);
  }

  /** Learns a stamp from a stored row, a pulled row or a pending mutation.
   *  Malformed stamps are ignored, and so are stamps more than
   *  `MAX_DRIFT_MS` ahead of the wall clock (their rows keep them; the clock
   *  just does not follow). The node part is not compared. */
  receive(hlc: unknown): void {
    if (typeof hlc !== 'string') return;
    const m = HLC_RE.exec(hlc);
    if (!m) return;
    const ms = Number(m[1]);
    const counter = Number(m[2]);
    if (ms - this.wall() > MAX_DRIFT_MS) return;
    if (ms > this.ms || (ms === this.ms && counter > this.counter)) {
      this.ms = ms;
      this.counter = counter;
    }
  }

  /** The wall clock in whole milliseconds, within what 13 digits can hold
   *  (a broken time source reads as 0, so the clock only counts on). */
  private wall(): number {
    const t = Math.floor(this.now());
    if (!Number.isFinite(t) || t < 0) return 0;
    return Math.min(t, MAX_HLC_MS);
  }
}
