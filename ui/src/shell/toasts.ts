/** The toast-and-undo protocol shared by all views: one toast record at a
 * time (a new one replaces the old), gone 8000 ms after it was set or when
 * closed; its undo button undoes the reported mutation unless that mutation
 * is itself an undo. */

export const TOAST_MS = 8000;

export interface MutationLike {
  client_id?: string;
  undoes?: string | null;
}

export interface ToastRecord<M extends MutationLike = MutationLike> {
  mutation: M;
  message: string;
  freshId?: string;
  /** False for a notice with nothing to undo (a change the server refused). */
  undoable?: boolean;
  tone?: 'success' | 'warning' | 'danger' | 'info';
}

export interface ToastScheduler {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export class ToastController<M extends MutationLike = MutationLike> {
  private current: (ToastRecord<M> & { id: number }) | null = null;
  private timer: unknown = null;
  private seq = 0;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly undo: (mutation: M) => unknown,
    private readonly scheduler: ToastScheduler,
  ) {}

  private snapshot: (ToastRecord<M> & { id: number; canUndo: boolean }) | null = null;

  /** The toast on show (a stable object until the next change), or null. */
  getState(): (ToastRecord<M> & { id: number; canUndo: boolean }) | null {
    return this.snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Shows a toast for a dispatched mutation, replacing any other. */
  show(record: ToastRecord<M>): void {
    this.clearTimer();
    const id = ++this.seq;
    this.current = { ...record, id };
    this.timer = this.scheduler.setTimeout(() => {
      if (this.current?.id === id) this.set(null);
    }, TOAST_MS);
    this.notify();
  }

  close(): void {
    this.clearTimer();
    this.set(null);
  }

  /** Undoes the toast's mutation (never for an undo) and removes the toast. */
  undoCurrent(): void {
    const record = this.current;
    if (!record || record.mutation.undoes || record.undoable === false) return;
    this.close();
    this.undo(record.mutation);
  }

  private set(value: (ToastRecord<M> & { id: number }) | null): void {
    this.current = value;
    this.notify();
  }

  private clearTimer(): void {
    if (this.timer !== null) this.scheduler.clearTimeout(this.timer);
    this.timer = null;
  }

  private notify(): void {
    this.snapshot = this.current ? { ...this.current, canUndo: !this.current.mutation.undoes && this.current.undoable !== false } : null;
    for (const l of [...this.listeners]) l();
  }
}
