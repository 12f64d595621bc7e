/** MemoryLocalDb: the local database when the UI runs outside the host. It
 *  keeps copies in memory for the page session; nothing survives a reload. */
import type { Mutation } from '../mutations/types';
import { cloneJson, isPlainObject } from '../util/json';
import type { LoadedData, LocalDb } from './localDb';

export class MemoryLocalDb implements LocalDb {
  private rows = new Map<string, Map<string, unknown>>();
  private outbox: unknown[] = [];
  private cursor: number | null = null;
  private userId: string | null = null;

  async load(): Promise<LoadedData> {
    const rows: Record<string, unknown[]> = {};
    for (const [table, t] of [...this.rows.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
      if (t.size === 0) continue;
      rows[table] = [...t.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([, r]) => cloneJson(r));
    }
    return { rows, outbox: cloneJson(this.outbox), cursor: this.cursor, userId: this.userId };
  }

  async saveRows(table: string, rows: readonly unknown[]): Promise<void> {
    // Like the host: the whole batch is checked before anything is stored.
    for (const row of rows) if (!isPlainObject(row) || typeof row.id !== 'string') throw new Error('row_without_id');
    let t = this.rows.get(table);
    if (!t) this.rows.set(table, (t = new Map()));
    for (const row of rows) t.set((row as { id: string }).id, cloneJson(row));
  }

  async deleteRows(table: string, ids: readonly string[]): Promise<void> {
    const t = this.rows.get(table);
    if (t) for (const id of ids) t.delete(id);
  }

  async replaceTable(table: string, rows: readonly unknown[]): Promise<void> {
    this.rows.set(table, new Map());
    await this.saveRows(table, rows);
  }

  async saveOutbox(mutations: readonly Mutation[]): Promise<void> {
    this.outbox = cloneJson([...mutations]);
  }

  async setCursor(cursor: number | null): Promise<void> {
    this.cursor = cursor;
  }

  async reset(userId: string | null): Promise<void> {
    this.rows = new Map();
    this.outbox = [];
    this.cursor = null;
    this.userId = userId;
  }
}
