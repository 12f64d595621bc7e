/** HostLocalDb: the local database interface over the host's `local_db_*`
 *  commands. Takes the bridge's `invoke`, which resolves with the command's
 *  JSON answer or rejects with the host's error text. */
import { LocalDbError } from '../errors';
import type { Mutation } from '../mutations/types';
import { isPlainObject } from '../util/json';
import type { LoadedData, LocalDb } from './localDb';

export type HostInvoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** Checks the shape of a `local_db_load` answer; a malformed answer is an
 *  error (the controller then starts with an empty replica). */
export function parseLoadAnswer(answer: unknown): LoadedData {
  if (!isPlainObject(answer)) throw new LocalDbError('local_db_load: unerwartete Antwort');
  const { rows, outbox, cursor, userId } = answer;
  if (!isPlainObject(rows) || !Object.values(rows).every(Array.isArray)) throw new LocalDbError('local_db_load: rows');
  if (!Array.isArray(outbox)) throw new LocalDbError('local_db_load: outbox');
  if (cursor !== null && !(typeof cursor === 'number' && Number.isFinite(cursor))) throw new LocalDbError('local_db_load: cursor');
  if (userId !== null && typeof userId !== 'string') throw new LocalDbError('local_db_load: userId');
  return { rows: rows as Record<string, unknown[]>, outbox, cursor, userId };
}

export class HostLocalDb implements LocalDb {
  constructor(private readonly invoke: HostInvoke) {}

  private async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    try {
      return await this.invoke(cmd, args);
    } catch (e) {
      if (e instanceof Error) throw e;
      throw new LocalDbError(typeof e === 'string' ? e : `${cmd} fehlgeschlagen`);
    }
  }

  async load(): Promise<LoadedData> {
    return parseLoadAnswer(await this.call('local_db_load', {}));
  }

  async saveRows(table: string, rows: readonly unknown[]): Promise<void> {
    await this.call('local_db_save_rows', { table, rows });
  }

  async deleteRows(table: string, ids: readonly string[]): Promise<void> {
    await this.call('local_db_delete_rows', { table, ids });
  }

  async replaceTable(table: string, rows: readonly unknown[]): Promise<void> {
    await this.call('local_db_replace_table', { table, rows });
  }

  async saveOutbox(mutations: readonly Mutation[]): Promise<void> {
    await this.call('local_db_save_outbox', { mutations });
  }

  async setCursor(cursor: number | null): Promise<void> {
    await this.call('local_db_set_cursor', { cursor });
  }

  async reset(userId: string | null): Promise<void> {
    await this.call('local_db_reset', { userId });
  }
}
