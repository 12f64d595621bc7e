/** "Task daraus": the title and notes of a task made from a note or from
 *  the part of it that is selected. */
import { BODY_MAX, displayTitle, plainText, type NoteText } from './body';

export const TASK_TITLE_MAX = 500;

export interface TaskDraft {
  readonly title: string;
  readonly notes: string | null;
}

function finish(title: string, notes: string): TaskDraft {
  const n = notes.trim().slice(0, BODY_MAX).trim();
  return { title: title.trim().slice(0, TASK_TITLE_MAX).trim(), notes: n === '' ? null : n };
}

/** With a selection holding a non-blank line: its first non-blank line's
 *  plain text as title and the rest of the selection as notes. Otherwise the
 *  display title (`untitled` when it has none) and the body, without its
 *  first non-blank line when the title came from there. */
export function taskFromNote(note: NoteText, selection: string, untitled: string): TaskDraft {
  const selLines = selection.split('\n');
  const first = selLines.findIndex((l) => l.trim() !== '');
  if (first >= 0) return finish(plainText(selLines[first]!), selLines.slice(first + 1).join('\n'));
  const { title, fromBody } = displayTitle(note);
  let notes = note.body;
  if (fromBody) {
    const lines = note.body.split('\n');
    const i = lines.findIndex((l) => l.trim() !== '');
    notes = lines.slice(i + 1).join('\n');
  }
  return finish(title ?? untitled, notes);
}
