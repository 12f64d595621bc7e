import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { RawRow } from '../entities/types';
import { formatHlc } from '../clock/hlc';
import { applyOperation } from './apply';
import type { Operation } from './types';

const NOW = '2025-01-01T00:00:00.000Z';
const h = (n: number, node = 'a') => formatHlc(1_000 + n, 0, node);
const op = (kind: Operation['kind'], n: number, values: Record<string, unknown> = {}): Operation => ({
  table: 'tasks',
  id: 'r',
  kind,
  values,
  hlc: h(n),
});

function run(ops: Operation[], start?: RawRow): RawRow | undefined {
  return ops.reduce<RawRow | undefined>((row, o) => applyOperation(row, o, NOW), start);
}

describe('applyOperation', () => {
  it.each([
    ['insert creates the row with a clock per field', [op('insert', 1, { title: 'A', priority: 1 })], { id: 'r', title: 'A', priority: 1, field_clock: { title: h(1), priority: h(1) } }],
    ['update on an absent row is ignored', [op('update', 1, { title: 'A' })], undefined],
    ['delete on an absent row is ignored', [op('delete', 1)], undefined],
    ['restore on an absent row is ignored', [op('restore', 1)], undefined],
    ['a later update wins per field', [op('insert', 1, { title: 'A', notes: 'n' }), op('update', 2, { title: 'B' })], { id: 'r', title: 'B', notes: 'n', field_clock: { title: h(2), notes: h(1) } }],
    ['an older update loses', [op('insert', 2, { title: 'A' }), op('update', 1, { title: 'B' })], { id: 'r', title: 'A', field_clock: { title: h(2) } }],
    ['an equal stamp keeps the value', [op('insert', 1, { title: 'A' }), { ...op('update', 1, { title: 'B' }) }], { id: 'r', title: 'A', field_clock: { title: h(1) } }],
    ['insert on a present row acts as update', [op('insert', 1, { title: 'A' }), op('insert', 2, { title: 'B', notes: 'x' })], { id: 'r', title: 'B', notes: 'x', field_clock: { title: h(2), notes: h(2) } }],
    ['delete sets deleted_at to now', [op('insert', 1, { title: 'A' }), op('delete', 2)], { id: 'r', title: 'A', deleted_at: NOW, field_clock: { title: h(1), deleted_at: h(2) } }],
    ['delete keeps an earlier deleted_at but takes the new stamp', [op('insert', 1, { title: 'A' }), op('delete', 3), op('delete', 2)], { id: 'r', title: 'A', deleted_at: NOW, field_clock: { title: h(1), deleted_at: h(2) } }],
    ['an update on a deleted row changes nothing', [op('insert', 1, { title: 'A' }), op('delete', 2), op('update', 3, { title: 'B' })], { id: 'r', title: 'A', deleted_at: NOW, field_clock: { title: h(1), deleted_at: h(2) } }],
    ['a later restore brings the pre-delete values back', [op('insert', 1, { title: 'A' }), op('delete', 2), op('update', 3, { title: 'B' }), op('restore', 4)], { id: 'r', title: 'A', deleted_at: null, field_clock: { title: h(1), deleted_at: h(4) } }],
    ['a restore older than the delete leaves the row deleted', [op('insert', 1, { title: 'A' }), op('delete', 3), op('restore', 2)], { id: 'r', title: 'A', deleted_at: NOW, field_clock: { title: h(1), deleted_at: h(3) } }],
    ['restore of a live row is ignored', [op('insert', 1, { title: 'A' }), op('restore', 2)], { id: 'r', title: 'A', field_clock: { title: h(1) } }],
  ])('%s', (_label, ops, expected) => {
    expect(run(ops)).toEqual(expected);
  });

  it('returns the same object when nothing changed and never shares values with the operation', () => {
    const values = { tags: ['x'] };
    const row = run([op('insert', 1, values)])!;
    expect(applyOperation(row, op('update', 0, { tags: ['y'] }), NOW)).toBe(row);
    values.tags.push('mutated');
    expect(row.tags).toEqual(['x']);
  });
});

describe('convergence', () => {
  const field = fc.constantFrom('title', 'notes', 'priority', 'status');
  const value = fc.oneof(fc.string({ maxLength: 3 }), fc.integer({ min: 0, max: 3 }), fc.constant(null));
  // Distinct stamps: unique (ms, node) pairs.
  const updates = fc
    .uniqueArray(fc.tuple(fc.integer({ min: 2, max: 50 }), fc.constantFrom('a', 'b', 'c')), {
      minLength: 1,
      maxLength: 12,
      selector: ([n, node]) => `${n}:${node}`,
    })
    .chain((stamps) =>
      fc.tuple(
        ...stamps.map(([n, node]) =>
          fc.tuple(fc.constantFrom<'insert' | 'update'>('insert', 'update'), fc.dictionary(field, value, { minKeys: 1 })).map(
            ([kind, values]): Operation => ({ table: 'tasks', id: 'r', kind, values, hlc: h(n, node) }),
          ),
        ),
      ),
    );

  it('the same writes in any order give the same row (per-field last writer wins)', () => {
    const base = run([op('insert', 1, { title: 'start', notes: null, priority: 0, status: 'todo' })])!;
    fc.assert(
      fc.property(updates, fc.func(fc.integer()), (ops, order) => {
        const shuffled = [...ops].sort((x, y) => order(x.hlc) - order(y.hlc) || (x.hlc < y.hlc ? -1 : 1));
        expect(run(shuffled, base)).toEqual(run(ops, base));
        expect(run([...ops].reverse(), base)).toEqual(run(ops, base));
      }),
    );
  });
});
