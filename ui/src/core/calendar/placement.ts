/** Blocks of a calendar day: timed events and timed tasks positioned in
 *  clock-time minutes, placed side by side where they overlap, and the
 *  visible hour range that holds them. */
import type { CalendarEvent } from '../controller/serverData';
import { DAY_MINUTES, zonedParts } from './zonedTime';

export const GRID_STEP = 15;
export const MIN_BLOCK = 15;
export const DEFAULT_DURATION = 30;
export const DEFAULT_RANGE = { start: 8 * 60, end: 18 * 60 } as const;

export interface Block<T = unknown> {
  readonly kind: 'event' | 'task';
  readonly id: string;
  readonly item: T;
  readonly start: number;
  readonly end: number;
  readonly column: number;
  readonly columns: number;
  /** The index of the block's cluster of overlapping blocks in its day. */
  readonly cluster: number;
}

export type Unplaced<T = unknown> = Omit<Block<T>, 'column' | 'columns' | 'cluster'>;

/** A timed event's minutes on `date`: the clock time of its start (0 when it
 *  began on an earlier day) to the clock time of its end (the day's end when
 *  it goes on), never before the start. */
export function eventMinutes(e: Pick<CalendarEvent, 'starts_at' | 'ends_at'>, date: string, timeZone: string): { start: number; end: number } {
  const s = zonedParts(Date.parse(e.starts_at), timeZone);
  const en = zonedParts(Date.parse(e.ends_at), timeZone);
  const start = s.date < date ? 0 : s.date > date ? DAY_MINUTES : s.minute;
  const end = en.date > date ? DAY_MINUTES : en.date < date ? 0 : en.minute;
  return { start: Math.max(0, start), end: Math.max(start, Math.min(DAY_MINUTES, end)) };
}

/** The later of a block's end and its start plus the shortest drawn length. */
export function effectiveEnd(b: { start: number; end: number }): number {
  return Math.max(b.end, b.start + MIN_BLOCK);
}

/** Places blocks in clusters of overlapping ones, each in the first free
 *  column; the result lists the blocks cluster by cluster. */
export function place<T>(blocks: readonly Unplaced<T>[]): Block<T>[] {
  const sorted = [...blocks].sort((a, b) => a.start - b.start || b.end - a.end || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const out: Block<T>[] = [];
  let cluster: { block: Unplaced<T>; column: number }[] = [];
  let columnEnds: number[] = [];
  let clusterEnd = -Infinity;
  let clusters = 0;
  const close = () => {
    for (const c of cluster) out.push({ ...c.block, column: c.column, columns: columnEnds.length, cluster: clusters });
    if (cluster.length > 0) clusters++;
    cluster = [];
    columnEnds = [];
    clusterEnd = -Infinity;
  };
  for (const b of sorted) {
    if (cluster.length > 0 && b.start >= clusterEnd) close();
    const eff = effectiveEnd(b);
    let column = columnEnds.findIndex((end) => end <= b.start);
    if (column < 0) {
      column = columnEnds.length;
      columnEnds.push(eff);
    } else columnEnds[column] = eff;
    cluster.push({ block: b, column });
    clusterEnd = Math.max(clusterEnd, eff);
  }
  close();
  return out;
}

/** 08:00 to 18:00 widened to full hours around every block, within the day. */
export function visibleRange(blocks: readonly { start: number; end: number }[]): { start: number; end: number } {
  let start: number = DEFAULT_RANGE.start;
  let end: number = DEFAULT_RANGE.end;
  for (const b of blocks) {
    start = Math.min(start, Math.floor(b.start / 60) * 60);
    end = Math.max(end, Math.ceil(effectiveEnd(b) / 60) * 60);
  }
  return { start: Math.max(0, start), end: Math.min(DAY_MINUTES, end) };
}
