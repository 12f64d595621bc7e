/** Hybrid logical clock. Stamps are "<13-digit ms>:<4-digit counter>:<node>"
 *  and compare as plain strings, which orders them by (ms, counter, node). */
import { NodeIdError } from '../errors';
import { systemNow, type Now } from './random';

export const HLC_RE = /^(\d{13}):(\d{4}):([0-9a-z]{1,16})$/;
const NODE_RE = /^[0-9a-z]{1,16}$/;
const MAX_COUNTER = 9999;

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

  /** Returns a new stamp, later than every stamp this clock made or received. */
  tick(): string {
    const wall = Math.floor(this.now());
    if (wall > this.ms) {
      this.ms = wall;
      this.counter = 0;
    } else {
      this.counter += 1;
      if (this.counter > MAX_COUNTER) {
        this.ms += 1;
        this.counter = 0;
      }
    }
    return formatHlc(this.ms, this.counter, this.node);
  }

  /** Learns a stamp from a stored row, a pulled row or a pending mutation.
   *  Malformed stamps are ignored; the node part is not compared. */
  receive(hlc: unknown): void {
    if (typeof hlc !== 'string') return;
    const m = HLC_RE.exec(hlc);
    if (!m) return;
    const ms = Number(m[1]);
    const counter = Number(m[2]);
    if (ms > this.ms || (ms === this.ms && counter > this.counter)) {
      this.ms = ms;
      this.counter = counter;
    }
  }
}
