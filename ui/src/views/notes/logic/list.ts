/** The notes list: which notes are shown for a mode and a search, and in
 *  which order. */
import type { Note } from '../../../core';
import { plainText } from './body';

/** Decomposes accents and drops the marks, lower-cases and collapses
 *  whitespace, so "Müller" and "muller" compare equal (but "Mueller" does not). */
export function normaliseSearch(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .trim();
}

/** The text a search looks in: the title, a line break, the body's plain text. */
export function searchText(note: Pick<Note, 'title' | 'body'>): string {
  return normaliseSearch(`${note.title}\n${note.body.split('\n').map(plainText).join('\n')}`);
}

/** Whether every word of the query occurs in the note's search text. */
export function matchesSearch(note: Pick<Note, 'title' | 'body'>, query: string): boolean {
  const words = normaliseSearch(query).split(' ').filter(Boolean);
  if (words.length === 0) return true;
  const hay = searchText(note);
  return words.every((w) => hay.includes(w));
}

const cmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Pinned first, then last edited first, then created last first, then id. */
export function compareNotes(a: Note, b: Note): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  return cmp(b.edited_at, a.edited_at) || cmp(b.created_at, a.created_at) || cmp(a.id, b.id);
}

/** Live notes of the mode (archived or not), before the search. */
export function notesOfMode(notes: readonly Note[], archive: boolean): Note[] {
  return notes.filter((n) => !n.deleted_at && (n.archived_at !== null) === archive);
}

/** The notes shown: of the mode, matching the query, in list order. */
export function visibleNotes(notes: readonly Note[], archive: boolean, query: string): Note[] {
  return notesOfMode(notes, archive)
    .filter((n) => matchesSearch(n, query))
    .sort(compareNotes);
}
