import { describe, expect, it } from 'vitest';
import type { Note } from '../../../core';
import { matchesSearch, normaliseSearch, visibleNotes } from './list';

function note(over: Partial<Note> & { id: string }): Note {
  return {
    owner_id: 'me',
    title: '',
    body: '',
    project_id: null,
    client_id: null,
    pinned: false,
    archived_at: null,
    edited_at: '2026-01-01T10:00:00.000Z',
    created_at: '2026-01-01T09:00:00.000Z',
    deleted_at: null,
    field_clock: {},
    ...over,
  } as Note;
}

describe('search', () => {
  const protokoll = { title: 'Protokoll', body: 'Gespräch mit Frau **Müller**' };
  it.each([
    ['muller protokoll', protokoll, true],
    ['MÜLLER', protokoll, true],
    ['  protokoll   muller ', protokoll, true],
    ['mueller', protokoll, false],
    ['muller protokoll', { title: 'Protokoll', body: 'Gespräch mit Herrn Mueller' }, false],
    ['gesprach', protokoll, true],
    // Formatting markers are not part of the searched text.
    ['**', protokoll, false],
    ['', protokoll, true],
    // Title and body are separate lines: a word cannot span them.
    ['protokollgesprach', protokoll, false],
  ])('%j in %j → %s', (query, n, match) => {
    expect(matchesSearch(n, query)).toBe(match);
  });

  it('folds accents, case and whitespace', () => {
    expect(normaliseSearch(' Crème\t\nBRÛLÉE ')).toBe('creme brulee');
  });
});

describe('order and modes', () => {
  const notes = [
    note({ id: 'a', edited_at: '2026-01-03T00:00:00.000Z' }),
    note({ id: 'b', pinned: true, edited_at: '2026-01-01T00:00:00.000Z' }),
    note({ id: 'c', edited_at: '2026-01-03T00:00:00.000Z', created_at: '2026-01-02T00:00:00.000Z' }),
    note({ id: 'd', archived_at: '2026-01-04T00:00:00.000Z' }),
    note({ id: 'e', edited_at: '2026-01-02T00:00:00.000Z' }),
    note({ id: 'f', edited_at: '2026-01-03T00:00:00.000Z', created_at: '2026-01-02T00:00:00.000Z' }),
  ];
  it('lists pinned first, then by edit, creation and id', () => {
    expect(visibleNotes(notes, false, '').map((n) => n.id)).toEqual(['b', 'c', 'f', 'a', 'e']);
  });
  it('the archive shows only archived notes', () => {
    expect(visibleNotes(notes, true, '').map((n) => n.id)).toEqual(['d']);
  });
});
