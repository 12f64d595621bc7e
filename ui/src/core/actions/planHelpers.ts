/** Small helpers the plan steps share. */
import type { RawRow } from '../entities/types';
import type { ActionCall, OpKind, PlannedOp } from '../mutations/types';
import type { ActionContext } from './types';

/** ISO text (UTC, "Z") of the context's current time. */
export function nowIso(ctx: ActionContext): string {
  return new Date(ctx.now()).toISOString();
}

/** The input's id when given, else a new version-7 UUID. */
export function rowId(ctx: ActionContext, id: string | undefined): string {
  return id ?? ctx.newId();
}

export function op(table: string, id: string, kind: OpKind, values: Record<string, unknown> = {}): PlannedOp {
  return { table, id, kind, values };
}

export function call(action: string, payload: Record<string, unknown>): ActionCall {
  return { action, payload };
}

/** The set members of `o` (undefined ones dropped). */
export function defined<T extends object>(o: T): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(o)) if (v !== undefined) out[k] = v;
  return out as Partial<T>;
}

/** The row's current values of `fields` (null when absent), for an inverse
 *  that restores them. Task `due_time` values are cut to "HH:MM". */
export function previousValues(row: RawRow, fields: readonly string[], table?: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of fields) {
    let v = row[f];
    if (v === undefined) v = null;
    if (table === 'tasks' && f === 'due_time' && typeof v === 'string') v = v.slice(0, 5);
    out[f] = v;
  }
  return out;
}

/** Inverse of an update: the same action with the previous values of the
 *  patch's fields, or null when the row is not in the replica. */
export function restoringInverse(
  ctx: ActionContext,
  table: string,
  id: string,
  fields: readonly string[],
  build: (previous: Record<string, unknown>) => ActionCall,
): ActionCall | null {
  const row = ctx.read.get(table, id);
  if (!row) return null;
  return build(previousValues(row, fields, table));
}

/** Whether the row's timestamp field is set (for toggle inverses), or
 *  undefined when the row is not in the replica. */
export function previousFlag(ctx: ActionContext, table: string, id: string, field: string): boolean | undefined {
  const row = ctx.read.get(table, id);
  if (!row) return undefined;
  return row[field] !== undefined && row[field] !== null;
}
