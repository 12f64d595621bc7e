/** The undo history: the last 20 undoable mutations, newest last. */
import type { Mutation } from '../mutations/types';

export const UNDO_LIMIT = 20;

export class UndoHistory {
  private entries: Mutation[] = [];

  /** Keeps `m` when it has an inverse and is not itself an undo. */
  push(m: Mutation): void {
    if (!m.inverse || m.undoes !== undefined) return;
    this.entries.push(m);
    if (this.entries.length > UNDO_LIMIT) this.entries.splice(0, this.entries.length - UNDO_LIMIT);
  }

  /** Removes the entry with this client id, if present. */
  remove(clientId: string): void {
    this.entries = this.entries.filter((e) => e.client_id !== clientId);
  }

  /** Removes and returns the newest entry. */
  pop(): Mutation | undefined {
    return this.entries.pop();
  }

  clear(): void {
    this.entries = [];
  }

  get size(): number {
    return this.entries.length;
  }

  /** The entries, oldest first (a copy). */
  list(): readonly Mutation[] {
    return [...this.entries];
  }
}
