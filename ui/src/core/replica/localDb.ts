/** What the engine and the controller need of the local database. In the
 *  host it is the encrypted database behind the `local_db_*` commands
 *  (HostLocalDb); outside the host, MemoryLocalDb. */
import type { Mutation } from '../mutations/types';

/** What `load` answers. */
export interface LoadedData {
  /** Table name to its stored rows. */
  readonly rows: Readonly<Record<string, readonly unknown[]>>;
  /** The outbox in stored order. */
  readonly outbox: readonly unknown[];
  /** The pull cursor, or null. */
  readonly cursor: number | null;
  /** The user the stored data belongs to, or null. */
  readonly userId: string | null;
}

export interface LocalDb {
  load(): Promise<LoadedData>;
  /** Inserts or replaces each row by id. */
  saveRows(table: string, rows: readonly unknown[]): Promise<void>;
  deleteRows(table: string, ids: readonly string[]): Promise<void>;
  /** The table afterwards holds exactly these rows. */
  replaceTable(table: string, rows: readonly unknown[]): Promise<void>;
  /** The outbox afterwards holds exactly this ordered list. */
  saveOutbox(mutations: readonly Mutation[]): Promise<void>;
  setCursor(cursor: number | null): Promise<void>;
  /** Empties rows, outbox and cursor and records `userId` (null on sign-out). */
  reset(userId: string | null): Promise<void>;
}
