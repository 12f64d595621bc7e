/** Per-field last-writer-wins application of one operation to one row.
 *
 * Pure: takes the current row (or undefined) and returns the resulting row.
 * The result is the same object when nothing changed and a fresh object
 * otherwise, so callers can use object identity as "unchanged". Values are
 * copied, never shared with the operation. The `field_clock` of a result is
 * frozen: rows are never changed in place, so clocks can be shared safely. */
import { cloneJson } from '../util/json';
import type { RawRow } from '../entities/types';
import type { Operation } from './types';

type Row = RawRow & { field_clock?: Readonly<Record<string, string>> };

function clockOf(row: Row): Record<string, string> {
  const fc = row.field_clock;
  return typeof fc === 'object' && fc !== null && !Array.isArray(fc) ? fc : {};
}

/** Applies `op` to `row` (undefined = absent). `nowIso` is the deletion time
 *  written by a delete of a live row. */
export function applyOperation(row: RawRow | undefined, op: Operation, nowIso: string): RawRow | undefined {
  if (row === undefined) {
    if (op.kind !== 'insert') return undefined;
    const created: Row = { id: op.id };
    const clock: Record<string, string> = {};
    for (const key of Object.keys(op.values)) {
      const v = op.values[key];
      if (v === undefined || key === 'id' || key === 'field_clock') continue;
      created[key] = cloneJson(v);
      clock[key] = op.hlc;
    }
    // Re-spread: an object built key by key can end up a slow dictionary in
    // V8 (see cloneJson), and stored rows are read on every view build.
    return { ...created, field_clock: Object.freeze({ ...clock }) };
  }
  const current = row as Row;
  const deleted = current.deleted_at !== undefined && current.deleted_at !== null;
  const clock = clockOf(current);
  switch (op.kind) {
    case 'delete': {
      if (deleted && clock.deleted_at === op.hlc) return row;
      return {
        ...current,
        deleted_at: deleted ? current.deleted_at : nowIso,
        field_clock: Object.freeze({ ...clock, deleted_at: op.hlc }),
      };
    }
    case 'restore': {
      if (!deleted) return row;
      if ((clock.deleted_at ?? '') > op.hlc) return row;
      return { ...current, deleted_at: null, field_clock: Object.freeze({ ...clock, deleted_at: op.hlc }) };
    }
    case 'insert':
    case 'update': {
      if (deleted) return row;
      let next: Row | undefined;
      let nextClock: Record<string, string> | undefined;
      for (const key of Object.keys(op.values)) {
        const v = op.values[key];
        if (v === undefined || key === 'id' || key === 'field_clock') continue;
        if ((clock[key] ?? '') >= op.hlc) continue;
        if (!next) {
          next = { ...current };
          nextClock = { ...clock };
        }
        next[key] = cloneJson(v);
        nextClock![key] = op.hlc;
      }
      if (!next) return row;
      return { ...next, field_clock: Object.freeze({ ...nextClock! }) };
    }
  }
}
