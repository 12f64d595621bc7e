import { describe, expect, it } from 'vitest';
import { place, type Unplaced } from '../../core/calendar/placement';
import { blockAt, clusterSpan, dayParts, drawCluster, keyOrder, ringBlock, stepIndex, type ClusterColours, type DrawingContext, type RingContext } from './crowded';
import type { CalendarBlock } from './model';

const ev = (id: string, start: number, end: number, color: string | null = '#123456'): Unplaced<never> =>
  ({ kind: 'event', id, item: { id, title: id, calendar_color: color } as never, start, end });
const tk = (id: string, start: number, end: number, status = 'todo'): Unplaced<never> =>
  ({ kind: 'task', id, item: { id, title: id, status } as never, start, end });
/** `n` events all from 09:00, 60 minutes each: one cluster of `n` columns. */
const stack = (prefix: string, n: number, start = 540) => Array.from({ length: n }, (_, i) => ev(`${prefix}${i}`, start, start + 60));
const placed = (xs: Unplaced<never>[]) => place(xs) as unknown as CalendarBlock[];

describe('day parts', () => {
  it.each([
    ['a quiet day stays one run of elements', [ev('a', 540, 600), ev('b', 560, 620)], ['blocks:2']],
    ['twelve side by side are still elements', stack('s', 12), ['blocks:12']],
    ['thirteen side by side are one crowded cluster', stack('s', 13), ['crowded:13']],
    [
      'quiet clusters around a crowded one keep their order',
      [ev('early', 420, 450), ...stack('s', 14), ev('late', 900, 930), ev('later', 960, 990)],
      ['blocks:1', 'crowded:14', 'blocks:2'],
    ],
    ['two crowded clusters stay apart', [...stack('a', 13, 480), ...stack('b', 13, 600)], ['crowded:13', 'crowded:13']],
  ])('%s', (_name, blocks, shape) => {
    const parts = dayParts(placed(blocks));
    expect(parts.map((p) => `${p.kind}:${p.blocks.length}`)).toEqual(shape);
    // Every block is drawn exactly once.
    expect(parts.flatMap((p) => p.blocks.map((b) => b.id)).sort()).toEqual(blocks.map((b) => b.id).sort());
  });
});

describe('the block under a point', () => {
  // Four columns over 400 px (100 px each), 60 px an hour, from 09:00.
  const blocks = placed([ev('a', 540, 600), ev('b', 540, 570), ev('c', 540, 545), ev('d', 550, 700), ev('b2', 580, 600)]);
  const span = clusterSpan(blocks);
  it('spans the earliest start to the latest drawn end', () => expect(span).toEqual({ start: 540, end: 700 }));
  it.each([
    ['the first column at the top', 10, 1, 'a'],
    ['the second column, inside b', 150, 29, 'b'],
    ['the second column between b and b2', 150, 35, null],
    ['the second column, inside b2', 150, 45, 'b2'],
    ['a 5-minute block is drawn and hit as 15', 250, 14, 'c'],
    ['just below its drawn end', 250, 15, null],
    ['the fourth column at 11:39', 399, 159, 'd'],
    ['left of the box', -1, 10, null],
    ['right of the box', 400, 10, null],
    ['above the box', 10, -1, null],
  ])('%s', (_name, x, y, id) => {
    expect(blocks[0]!.columns).toBe(4);
    expect(blockAt(blocks, span, 400, 60, x, y)?.id ?? null).toBe(id);
  });
  it('finds nothing in a box without width', () => expect(blockAt(blocks, span, 0, 60, 0, 0)).toBeNull());
});

describe('keyboard order', () => {
  const order = keyOrder(placed([ev('late', 600, 660), ev('b', 540, 600), ev('a', 540, 660), ev('mid', 570, 590)])).map((b) => b.id);
  it('goes by start, then column', () => expect(order).toEqual(['a', 'b', 'mid', 'late']));
  it.each([
    ['ArrowDown', 0, 1], ['ArrowRight', 3, 3], ['ArrowUp', 0, 0], ['ArrowLeft', 2, 1], ['Home', 3, 0], ['End', 0, 3], ['Enter', 1, null], ['a', 1, null],
  ])('%s from %i', (key, from, to) => expect(stepIndex(key, from, 4)).toBe(to));
  it('does not move in an empty list', () => expect(stepIndex('ArrowDown', 0, 0)).toBeNull());
});

describe('drawing', () => {
  const colours: ClusterColours = { event: 'surface', eventEdge: 'accent', task: 'soft', taskEdge: 'green', focus: 'ring' };
  function recorder() {
    const calls: string[] = [];
    const ctx = {
      fillStyle: '', strokeStyle: '', lineWidth: 1, globalAlpha: 1,
      setTransform: (...a: number[]) => calls.push(`transform ${a.join(' ')}`),
      clearRect: (...a: number[]) => calls.push(`clear ${a.join(' ')}`),
      fillRect(...a: number[]) { calls.push(`${this.fillStyle} ${this.globalAlpha}: ${a.join(' ')}`); },
      strokeRect(...a: number[]) { calls.push(`ring ${this.strokeStyle} ${this.lineWidth}: ${a.join(' ')}`); },
    };
    return { ctx: ctx as unknown as DrawingContext & RingContext, calls };
  }
  const blocks = placed([ev('e', 540, 600), ev('plain', 540, 600, null), tk('open', 540, 570), tk('done', 570, 600, 'done')]);
  const span = clusterSpan(blocks);

  it('draws fills, then edges: the calendar colour, the accent without one, tasks green, done tasks faded, each colour set once', () => {
    const { ctx, calls } = recorder();
    drawCluster(ctx, blocks, span, 300, 60, 60, 1, colours);
    expect(calls).toEqual([
      'transform 1 0 0 1 0 0',
      'clear 0 0 300 60',
      'transform 1 0 0 1 0 0',
      // Three columns of 100 px: a 3 px edge, the fill beside it, a 1 px gap
      // to the right and below.
      'surface 1: 3 0 96 59', 'surface 1: 103 0 96 59',
      'soft 1: 203 0 96 29',
      'soft 0.55: 203 30 96 29',
      '#123456 1: 0 0 3 59',
      'accent 1: 100 0 3 59',
      'green 1: 200 0 3 29',
      'green 0.55: 200 30 3 29',
    ]);
  });

  it('draws in whole device pixels at a scale of 1.5', () => {
    const { ctx, calls } = recorder();
    drawCluster(ctx, blocks.slice(0, 1), span, 300, 60, 60, 1.5, colours);
    expect(calls.slice(3)).toEqual(['surface 1: 5 0 144 89', '#123456 1: 0 0 5 89']);
  });

  it('draws a block no wider than its edge and a pixel as its edge alone', () => {
    const { ctx, calls } = recorder();
    // Three columns over 13.5 px: 4.5 px each, 3.5 px drawn.
    drawCluster(ctx, blocks, span, 13.5, 60, 60, 1, colours);
    expect(calls.slice(3)).toEqual(['#123456 1: 0 0 3 59', 'accent 1: 5 0 3 59', 'green 1: 9 0 3 29', 'green 0.55: 9 30 3 29']);
  });

  it('rings the chosen block just outside its box', () => {
    const { ctx, calls } = recorder();
    ringBlock(ctx, blocks.find((b) => b.id === 'done')!, span, 300, 60, 2, 'ring');
    expect(calls).toEqual(['transform 2 0 0 2 0 0', 'ring ring 2: 199 29 101 31']);
  });
});
