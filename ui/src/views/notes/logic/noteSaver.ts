/** Automatic saving of the note in the editor.
 *
 *  Contracts:
 *  - A new note's id is chosen when the editor opens, before anything is
 *    saved, and "note.create" carries it. A delayed save and a save on focus
 *    loss therefore address the same row: once the create went through,
 *    every later save is a "note.update", and there is never a second note.
 *  - A save writes only the fields (title, body) that differ from the last
 *    saved values; a new note is created only when title or body is non-blank.
 *  - Edits save 500 ms after the last change (on the injected timers), and
 *    at once on `flush()` — which the editor calls on focus loss, before
 *    pin/archive/delete/make-task, on leaving, and when it is closed in any
 *    way (panel hidden, view changed, window closed).
 *  - A refused dispatch keeps the edits unsaved; the next save tries again.
 *  - Changes from elsewhere (sync) are taken over only while nothing is unsaved. */
import type { Mutation, Note } from '../../../core';

export const SAVE_DELAY_MS = 500;

export interface SaverTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface Assignment {
  readonly project_id: string | null;
  readonly client_id: string | null;
}

export const NO_ASSIGNMENT: Assignment = Object.freeze({ project_id: null, client_id: null });

export interface SaverDeps {
  /** Dispatches an action; null (or a throw) means refused. */
  dispatch(action: string, input: unknown): Mutation | null;
  timers: SaverTimers;
}

interface Fields {
  title: string;
  body: string;
}

export class NoteSaver {
  readonly id: string;
  private existsFlag: boolean;
  private saved: Fields;
  private current: Fields;
  private assignmentValue: Assignment;
  private timer: unknown = null;
  private readonly listeners = new Set<() => void>();

  /** For an existing note pass the note; for a new one the id chosen now and
   *  the assignment to create it with. */
  constructor(
    private readonly deps: SaverDeps,
    start: { note: Note } | { newId: string; assignment?: Assignment },
  ) {
    if ('note' in start) {
      const { note } = start;
      this.id = note.id;
      this.existsFlag = true;
      this.saved = { title: note.title, body: note.body };
      this.assignmentValue = { project_id: note.project_id, client_id: note.client_id };
    } else {
      this.id = start.newId;
      this.existsFlag = false;
      this.saved = { title: '', body: '' };
      this.assignmentValue = start.assignment ?? NO_ASSIGNMENT;
    }
    this.current = { ...this.saved };
  }

  get exists(): boolean {
    return this.existsFlag;
  }
  get title(): string {
    return this.current.title;
  }
  get body(): string {
    return this.current.body;
  }
  get assignment(): Assignment {
    return this.assignmentValue;
  }

  /** Whether title or body differ from what was last saved. */
  get dirty(): boolean {
    return this.current.title !== this.saved.title || this.current.body !== this.saved.body;
  }

  /** Called after every change of the saver's state. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }

  /** Takes an edit and (re)starts the 500 ms save timer. */
  edit(fields: Partial<Fields>): void {
    this.current = { ...this.current, ...fields };
    this.cancelTimer();
    if (this.dirty) this.timer = this.deps.timers.setTimeout(() => {
      this.timer = null;
      this.flush();
    }, SAVE_DELAY_MS);
    this.changed();
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.deps.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private tryDispatch(action: string, input: unknown): Mutation | null {
    try {
      return this.deps.dispatch(action, input);
    } catch {
      return null;
    }
  }

  /** Saves now. Returns false only when a dispatch was refused. */
  flush(): boolean {
    this.cancelTimer();
    if (!this.dirty) return true;
    const now = { ...this.current };
    let ok: boolean;
    if (!this.existsFlag) {
      // A blank new note is never created; there is nothing to save yet.
      if (now.title.trim() === '' && now.body.trim() === '') return true;
      const input: Record<string, unknown> = { id: this.id, title: now.title, body: now.body };
      if (this.assignmentValue.project_id) input.project_id = this.assignmentValue.project_id;
      if (this.assignmentValue.client_id) input.client_id = this.assignmentValue.client_id;
      ok = this.tryDispatch('note.create', input) !== null;
      if (ok) this.existsFlag = true;
    } else {
      const patch: Partial<Fields> = {};
      if (now.title !== this.saved.title) patch.title = now.title;
      if (now.body !== this.saved.body) patch.body = now.body;
      ok = this.tryDispatch('note.update', { id: this.id, patch }) !== null;
    }
    if (ok) this.saved = now;
    this.changed();
    return ok;
  }

  /** A new assignment: applied at once to an existing note, else kept for
   *  the create. Returns false when the update was refused. */
  assign(next: Assignment): boolean {
    if (next.project_id === this.assignmentValue.project_id && next.client_id === this.assignmentValue.client_id) return true;
    if (this.existsFlag) {
      const ok = this.tryDispatch('note.update', { id: this.id, patch: { project_id: next.project_id, client_id: next.client_id } }) !== null;
      if (!ok) return false;
    }
    this.assignmentValue = next;
    this.changed();
    return true;
  }

  /** The stored row as the view state now shows it. Without unsaved edits the
   *  editor takes over its title, body and assignment; returns whether
   *  anything visible changed. A row that appears for a new note's id (its
   *  create, here or echoed back) marks the note as existing. */
  adopt(note: Note | undefined): boolean {
    if (!note) return false;
    if (!this.existsFlag) {
      this.existsFlag = true;
      this.changed();
    }
    if (this.dirty) return false;
    const same =
      note.title === this.current.title &&
      note.body === this.current.body &&
      note.project_id === this.assignmentValue.project_id &&
      note.client_id === this.assignmentValue.client_id;
    if (same) return false;
    this.saved = { title: note.title, body: note.body };
    this.current = { ...this.saved };
    this.assignmentValue = { project_id: note.project_id, client_id: note.client_id };
    this.changed();
    return true;
  }

  /** Stops the timer without saving (after the note was deleted). */
  dispose(): void {
    this.cancelTimer();
  }
}
