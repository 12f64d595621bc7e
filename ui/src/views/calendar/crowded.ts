/** Crowded clusters of the time grid: where so many blocks overlap that each
 *  gets a sliver of the column, the cluster is drawn on one canvas instead of
 *  one element per block. A block that narrow can show no text anyway, and a
 *  busy week would otherwise create and lay out thousands of boxes. These are
 *  the pure parts: splitting a day into clusters, the cluster's geometry,
 *  which block lies under a point, the keyboard order and the drawing. */
import { effectiveEnd } from '../../core/calendar/placement';
import type { FullCalendarEvent } from '../../core/calendar/parse';
import type { Task } from '../../core/entities/types';
import type { CalendarBlock } from './model';

/** Clusters with more columns than this are drawn on a canvas. With twelve
 *  side by side a block of a week column is about 16 px wide, too narrow for
 *  its title. */
export const CROWDED_ABOVE = 12;

/** A day's blocks as runs: blocks drawn one element each, and crowded
 *  clusters drawn as one. `place` lists a cluster's blocks together. */
export type DayPart =
  | { readonly kind: 'blocks'; readonly blocks: readonly CalendarBlock[] }
  | { readonly kind: 'crowded'; readonly cluster: number; readonly blocks: readonly CalendarBlock[] };

export function dayParts(blocks: readonly CalendarBlock[], crowdedAbove = CROWDED_ABOVE): DayPart[] {
  const parts: DayPart[] = [];
  let plain: CalendarBlock[] = [];
  let i = 0;
  while (i < blocks.length) {
    const b = blocks[i]!;
    let j = i + 1;
    while (j < blocks.length && blocks[j]!.cluster === b.cluster) j++;
    if (b.columns > crowdedAbove) {
      if (plain.length > 0) parts.push({ kind: 'blocks', blocks: plain });
      plain = [];
      parts.push({ kind: 'crowded', cluster: b.cluster, blocks: blocks.slice(i, j) });
    } else {
      for (let k = i; k < j; k++) plain.push(blocks[k]!);
    }
    i = j;
  }
  if (plain.length > 0) parts.push({ kind: 'blocks', blocks: plain });
  return parts;
}

/** The minutes a cluster covers (drawn ends, at least the shortest block). */
export function clusterSpan(blocks: readonly CalendarBlock[]): { start: number; end: number } {
  let start = Infinity;
  let end = -Infinity;
  for (const b of blocks) {
    start = Math.min(start, b.start);
    end = Math.max(end, effectiveEnd(b));
  }
  return { start, end };
}

/** The block under a point of the cluster's box: `x` and `y` in CSS pixels
 *  from its top left, `width` its width, `hourPx` the height of an hour. A
 *  column holds no two blocks at one minute, so at most one block matches. */
export function blockAt(
  blocks: readonly CalendarBlock[], span: { start: number }, width: number, hourPx: number, x: number, y: number,
): CalendarBlock | null {
  if (blocks.length === 0 || !(width > 0) || x < 0 || x >= width || y < 0) return null;
  const column = Math.floor((x / width) * blocks[0]!.columns);
  const minute = span.start + (y / hourPx) * 60;
  for (const b of blocks) {
    if (b.column === column && b.start <= minute && minute < effectiveEnd(b)) return b;
  }
  return null;
}

/** The order the arrow keys step through: by start, then column. */
export function keyOrder(blocks: readonly CalendarBlock[]): CalendarBlock[] {
  return [...blocks].sort((a, b) => a.start - b.start || a.column - b.column);
}

/** The index `key` moves to from `index` in a list of `count`, or null for a
 *  key that does not move. */
export function stepIndex(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
    case 'ArrowRight':
      return Math.min(count - 1, index + 1);
    case 'ArrowUp':
    case 'ArrowLeft':
      return Math.max(0, index - 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** The theme's colours a cluster is drawn with, read from the design tokens. */
export interface ClusterColours {
  readonly event: string;
  readonly eventEdge: string;
  readonly task: string;
  readonly taskEdge: string;
  readonly focus: string;
}

/** The part of a 2D context drawing uses (a test records the calls). */
export type DrawingContext = Pick<CanvasRenderingContext2D, 'setTransform' | 'clearRect' | 'fillRect' | 'fillStyle' | 'globalAlpha'>;

const EDGE_PX = 3;

/** Draws the cluster's blocks as a quiet cluster's elements look at this
 *  size: the block's fill with a gap of one pixel to its neighbours, the
 *  coloured left edge (the calendar's colour for events), done tasks faded
 *  as their elements are. Sizes are CSS pixels; `scale` is the device pixel
 *  ratio the canvas was sized for.
 *
 *  A busy week draws thousands of boxes and each call of the canvas costs
 *  microseconds, so colours are set once per colour (boxes gathered by
 *  colour, fills before edges), and a block no wider than its edge plus a
 *  pixel is drawn as its edge alone: the fill beside it would be a sliver
 *  under a pixel. */
export function drawCluster(
  ctx: DrawingContext, blocks: readonly CalendarBlock[], span: { start: number }, width: number, height: number,
  hourPx: number, scale: number, colours: ClusterColours,
): void {
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  ctx.clearRect(0, 0, width, height);
  if (blocks.length === 0) return;
  const columnWidth = width / blocks[0]!.columns;
  const w = Math.max(1, columnWidth - 1);
  const edge = Math.min(EDGE_PX, w);
  const fills = w - edge >= 1;
  type Batch = { colour: string; alpha: number; rects: number[] };
  const layers = [new Map<string, Batch>(), new Map<string, Batch>()];
  const add = (layer: number, colour: string, alpha: number, x: number, y: number, bw: number, h: number) => {
    const key = `${alpha} ${colour}`;
    let batch = layers[layer]!.get(key);
    if (!batch) layers[layer]!.set(key, (batch = { colour, alpha, rects: [] }));
    batch.rects.push(x, y, bw, h);
  };
  for (const b of blocks) {
    const x = b.column * columnWidth;
    const y = ((b.start - span.start) / 60) * hourPx;
    const h = Math.max(1, ((effectiveEnd(b) - b.start) / 60) * hourPx - 1);
    const task = b.kind === 'task';
    const alpha = task && (b.item as Task).status === 'done' ? 0.55 : 1;
    if (fills) add(0, task ? colours.task : colours.event, alpha, x + edge, y, w - edge, h);
    add(1, task ? colours.taskEdge : ((b.item as FullCalendarEvent).calendar_color ?? colours.eventEdge), alpha, x, y, edge, h);
  }
  // Whole device pixels: boxes on fractions of a pixel are drawn with
  // anti-aliased edges, many times slower.
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const layer of layers) {
    for (const batch of layer.values()) {
      ctx.globalAlpha = batch.alpha;
      ctx.fillStyle = batch.colour;
      const r = batch.rects;
      for (let i = 0; i < r.length; i += 4) {
        const x0 = Math.round(r[i]! * scale);
        const y0 = Math.round(r[i + 1]! * scale);
        ctx.fillRect(x0, y0, Math.max(1, Math.round((r[i]! + r[i + 2]!) * scale) - x0), Math.max(1, Math.round((r[i + 1]! + r[i + 3]!) * scale) - y0));
      }
    }
  }
  ctx.globalAlpha = 1;
}

/** The part of a 2D context the ring uses (a test records the calls). */
export type RingContext = Pick<CanvasRenderingContext2D, 'setTransform' | 'strokeRect' | 'strokeStyle' | 'lineWidth'>;

/** Rings the chosen block just outside its box: inside, a sliver of a block
 *  would hardly show it. */
export function ringBlock(
  ctx: RingContext, b: CalendarBlock, span: { start: number }, width: number, hourPx: number, scale: number, colour: string,
): void {
  const columnWidth = width / b.columns;
  const x = b.column * columnWidth;
  const y = ((b.start - span.start) / 60) * hourPx;
  const h = ((effectiveEnd(b) - b.start) / 60) * hourPx;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  ctx.strokeStyle = colour;
  ctx.lineWidth = 2;
  ctx.strokeRect(x - 1, y - 1, columnWidth + 1, h + 1);
}
