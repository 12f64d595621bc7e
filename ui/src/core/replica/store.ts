/** ReplicaStore: the rows of the replicated tables in memory.
 *
 * Rows are never changed in place: every change puts a fresh object in the
 * map, so a row object, once stored, is a stable snapshot. That lets the
 * engine hand rows to the host writes and the view builder cache its
 * normalised rows by identity. Everything handed to callers outside the core
 * is a copy. */
import { systemNow, type Now } from '../clock/random';
import type { RawRow } from '../entities/types';
import { applyOperation } from '../mutations/apply';
import type { Mutation } from '../mutations/types';
import { cloneJson, isPlainObject } from '../util/json';

/** A stored copy of `row`: deep-copied, with its clock frozen (shared by
 *  the view builder). */
function stored(row: RawRow): RawRow {
  const copy = cloneJson(row);
  if (isPlainObject(copy.field_clock)) Object.freeze(copy.field_clock);
  return copy;
}

function isDeleted(row: RawRow): boolean {
  return row.deleted_at !== undefined && row.deleted_at !== null;
}

export class ReplicaStore {
  private readonly tables = new Map<string, Map<string, RawRow>>();
  private readonly now: Now;
  private version = 0;
  private readonly tableVersions = new Map<string, number>();

  /** `now` supplies the deletion time written by delete operations. */
  constructor(now: Now = systemNow) {
    this.now = now;
  }

  private table(name: string): Map<string, RawRow> {
    let t = this.tables.get(name);
    if (!t) {
      t = new Map();
      this.tables.set(name, t);
    }
    return t;
  }

  /** A counter that grows with every change; cheap "did anything change". */
  get changeCount(): number {
    return this.version;
  }

  /** Like `changeCount`, for one table: unchanged while that table is. */
  tableChangeCount(table: string): number {
    return this.tableVersions.get(table) ?? 0;
  }

  private touched(table: string): void {
    this.version++;
    this.tableVersions.set(table, (this.tableVersions.get(table) ?? 0) + 1);
  }

  /** A copy of the row (deleted or not), or undefined. */
  get(table: string, id: string): RawRow | undefined {
    const row = this.tables.get(table)?.get(id);
    return row ? cloneJson(row) : undefined;
  }

  /** Copies of the rows without `deleted_at`. */
  all(table: string): RawRow[] {
    const out: RawRow[] = [];
    for (const row of this.tables.get(table)?.values() ?? []) if (!isDeleted(row)) out.push(cloneJson(row));
    return out;
  }

  /** Copies of all rows, deleted ones included. */
  allIncludingDeleted(table: string): RawRow[] {
    return [...(this.tables.get(table)?.values() ?? [])].map((r) => cloneJson(r));
  }

  /** Names of the tables that hold at least one row. */
  tableNames(): string[] {
    return [...this.tables.entries()].filter(([, t]) => t.size > 0).map(([name]) => name);
  }

  /** The table afterwards holds exactly copies of `rows` (rows without a text
   *  `id` are skipped). */
  replace(table: string, rows: readonly unknown[]): void {
    const t = new Map<string, RawRow>();
    for (const row of rows) if (isPlainObject(row) && typeof row.id === 'string') t.set(row.id, stored(row as RawRow));
    this.tables.set(table, t);
    this.touched(table);
  }

  /** Replaces one row by a copy of `row`. */
  put(table: string, row: RawRow): void {
    if (!isPlainObject(row) || typeof row.id !== 'string') return;
    this.table(table).set(row.id, stored(row));
    this.touched(table);
  }

  /** Removes the rows with these ids. */
  remove(table: string, ids: readonly string[]): void {
    const t = this.tables.get(table);
    if (!t) return;
    for (const id of ids) t.delete(id);
    this.touched(table);
  }

  /** Applies the mutation's operations in order (per-field last writer wins). */
  apply(mutation: Pick<Mutation, 'ops'>): void {
    const nowIso = new Date(this.now()).toISOString();
    for (const op of mutation.ops) {
      const t = this.table(op.table);
      const before = t.get(op.id);
      const after = applyOperation(before, op, nowIso);
      if (after !== before && after !== undefined) {
        t.set(op.id, after);
        this.touched(op.table);
      }
    }
  }

  /** The stored row object itself, not a copy. Core-internal: for the engine's
   *  host writes and the view builder, which never change it. */
  peek(table: string, id: string): Readonly<RawRow> | undefined {
    return this.tables.get(table)?.get(id);
  }

  /** The stored row objects of a table, not copies. Core-internal, read only. */
  scan(table: string): IterableIterator<Readonly<RawRow>> {
    return (this.tables.get(table) ?? EMPTY).values();
  }
}

const EMPTY = new Map<string, RawRow>();
