/** ReplicaStore: the rows of the replicated tables in memory.
 *
 * Rows are never changed in place: every change puts a fresh object in the
 * map, so a row object, once stored, is a stable snapshot. That lets the
 * engine hand rows to the host writes without copying them.
 *
 * A row of a table the views list is checked once, when it enters the store
 * (load, rows from the backend, a local mutation): its normaliser's result,
 * the typed row or null for a row the views do not show, is kept beside it
 * until the row changes. The stored row stays as it came (an invalid one is
 * kept, saved and sent like any other; a later change may make it valid),
 * and a task row that already has the typed shape is its own typed row. The
 * view builder then only collects the typed rows. The typed rows reach the
 * views as they are, typed read-only like the view state that holds them;
 * for a task they can be the stored row itself, so nothing may change them
 * (development and test builds freeze them to enforce it). Every other row
 * handed to callers outside the core is a copy. */
import { systemNow, type Now } from '../clock/random';
import { TABLE_NORMALISERS, type CheckedRows, type Normaliser } from '../entities/normalise';
import type { ReadingTime } from '../entities/fields';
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

/** The checker of `table`, or null for a table the views do not list. */
function checkerOf(table: string): Normaliser<object> | null {
  return Object.prototype.hasOwnProperty.call(TABLE_NORMALISERS, table) ? TABLE_NORMALISERS[table as keyof CheckedRows] : null;
}

interface CheckedTable {
  readonly check: Normaliser<object>;
  readonly rows: Map<string, object | null>;
}

/** An empty checked table for `table`, or undefined when the views do not list it. */
function checkedTable(table: string): CheckedTable | undefined {
  const check = checkerOf(table);
  return check ? { check, rows: new Map() } : undefined;
}

export class ReplicaStore {
  private readonly tables = new Map<string, Map<string, RawRow>>();
  /** Per checked table, the typed row (or null) of every stored row, in the
   *  same order as `tables`: both maps see the same sets and deletes. */
  private readonly checked = new Map<string, CheckedTable>();
  private readonly now: Now;
  private readingMs = NaN;
  private readingIso = '';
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
      const checked = checkedTable(name);
      if (checked) this.checked.set(name, checked);
    }
    return t;
  }

  /** The time of reading for defaults such as an absent `created_at`: the
   *  time the row entered the store, read only when a row needs it. */
  private readonly readingTime = (): string => {
    const ms = this.now();
    if (ms !== this.readingMs) {
      this.readingMs = ms;
      this.readingIso = new Date(ms).toISOString();
    }
    return this.readingIso;
  };

  /** Stores `row` (already the store's own object) under `id`, with its
   *  typed row when the table is checked. */
  private set(name: string, t: Map<string, RawRow>, id: string, row: RawRow, nowIso: ReadingTime): void {
    t.set(id, row);
    const checked = this.checked.get(name);
    if (checked) {
      const typed = checked.check(row, nowIso);
      // A stored task row can reach the views as its own typed row, so no
      // code may change a typed row. Development and test builds freeze
      // them to make any such write fail loudly; the shipped bundle and the
      // benchmarks (mode "benchmark") do not pay for it (freezing 10,000 rows
      // costs about a third of a load).
      if (FREEZE_TYPED_ROWS && typed !== null) {
        Object.freeze(typed);
        if (typed === row) Object.freeze(row);
      }
      checked.rows.set(id, typed);
    }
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
    this.tables.set(table, t);
    const checked = checkedTable(table);
    if (checked) this.checked.set(table, checked);
    for (const row of rows) if (isPlainObject(row) && typeof row.id === 'string') this.set(table, t, row.id, stored(row as RawRow), this.readingTime);
    this.touched(table);
  }

  /** Replaces one row by a copy of `row`. */
  put(table: string, row: RawRow): void {
    if (!isPlainObject(row) || typeof row.id !== 'string') return;
    this.set(table, this.table(table), row.id, stored(row), this.readingTime);
    this.touched(table);
  }

  /** Removes the rows with these ids. */
  remove(table: string, ids: readonly string[]): void {
    const t = this.tables.get(table);
    if (!t) return;
    const checked = this.checked.get(table);
    for (const id of ids) {
      t.delete(id);
      checked?.rows.delete(id);
    }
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
        this.set(op.table, t, op.id, after, nowIso);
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

  /** The typed row of every stored row of `table`, in store order; null for
   *  a row the views do not show (deleted or invalid). Core-internal, read
   *  only: the objects are shared with every view state. */
  checkedRows<K extends keyof CheckedRows>(table: K): IterableIterator<CheckedRows[K] | null> {
    return ((this.checked.get(table)?.rows ?? EMPTY_CHECKED) as Map<string, CheckedRows[K] | null>).values();
  }
}

const EMPTY = new Map<string, RawRow>();
const FREEZE_TYPED_ROWS = import.meta.env.DEV && import.meta.env.MODE !== 'benchmark';
const EMPTY_CHECKED = new Map<string, object | null>();
