/** The notes list: header with count, archive toggle and new note; the
 *  search field; the cards. Arrow keys move from the search to the cards
 *  and between cards; Escape in a non-empty search only clears it. */
import { Archive, NotebookPen, Pin, Plus, Search } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent } from 'react';
import type { Note, ReadyState } from '../../core';
import { Button } from '../../kit';
import { dateTimeOfInstant } from '../../tasks/format';
import { useTasksEnv } from '../../tasks/env';
import { checklistProgress, displayTitle, excerpt } from './logic/body';
import { notesOfMode, visibleNotes } from './logic/list';

export interface NoteListProps {
  readonly state: ReadyState;
  readonly query: string;
  readonly archive: boolean;
  readonly onQuery: (query: string) => void;
  readonly onArchive: (archive: boolean) => void;
  readonly onOpen: (note: Note | null) => void;
  /** The card to focus when the list shows (the note just edited). */
  readonly focusId: string | null;
}

export function NoteList({ state, query, archive, onQuery, onArchive, onOpen, focusId }: NoteListProps) {
  const { t, lang } = useTasksEnv();
  const searchRef = useRef<HTMLInputElement>(null);
  const cardsRef = useRef<HTMLUListElement>(null);
  const all = notesOfMode(state.notes, archive);
  const shown = visibleNotes(state.notes, archive, query);
  const names = new Map<string, string>();
  for (const p of state.projects) names.set(`p:${p.id}`, p.name);
  for (const c of state.clients) names.set(`c:${c.id}`, c.name);

  const cards = () => [...(cardsRef.current?.querySelectorAll<HTMLButtonElement>('.tk-note-card') ?? [])];

  useEffect(() => {
    if (!focusId) return;
    cards()
      .find((c) => c.dataset.noteId === focusId)
      ?.focus();
  }, [focusId]);

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape' && query !== '') {
      e.preventDefault();
      e.stopPropagation();
      onQuery('');
    } else if (e.key === 'ArrowDown') {
      const first = cards()[0];
      if (first) {
        e.preventDefault();
        first.focus();
      }
    }
  };

  const onCardKey = (e: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const list = cards();
    const next = e.key === 'ArrowDown' ? index + 1 : index - 1;
    if (next < 0) searchRef.current?.focus();
    else list[Math.min(next, list.length - 1)]?.focus();
  };

  const empty = query.trim() !== '' ? t('notes.emptySearch', { query }) : archive ? t('notes.emptyArchive') : t('notes.empty');

  return (
    <div className="tk-notes-list" data-testid="notes-list">
      <div className="tk-notes-header">
        <span className="tk-notes-count">{t(archive ? 'notes.archivedCount' : 'notes.count', { count: all.length })}</span>
        <Button
          variant="ghost"
          size="sm"
          icon={archive ? <NotebookPen size={16} /> : <Archive size={16} />}
          aria-label={archive ? t('notes.activeLabel') : t('notes.archiveLabel')}
          aria-pressed={archive}
          onClick={() => onArchive(!archive)}
        >
          {archive ? t('notes.active') : t('notes.archive')}
        </Button>
        <Button size="sm" icon={<Plus size={16} />} aria-label={t('notes.newLabel')} onClick={() => onOpen(null)}>
          {t('notes.new')}
        </Button>
      </div>
      <label className="tk-input tk-notes-search">
        <Search size={16} aria-hidden />
        <input
          ref={searchRef}
          type="search"
          aria-label={t('notes.searchLabel')}
          placeholder={t('notes.searchPlaceholder')}
          value={query}
          onChange={(e) => onQuery(e.target.value)}
          onKeyDown={onSearchKey}
        />
      </label>
      {shown.length === 0 ? (
        <p className="tk-notes-empty">{empty}</p>
      ) : (
        <ul className="tk-note-cards" ref={cardsRef}>
          {shown.map((note, i) => {
            const title = displayTitle(note).title ?? t('notes.untitled');
            const progress = checklistProgress(note.body);
            const text = excerpt(note);
            const assigned = note.project_id ? names.get(`p:${note.project_id}`) : note.client_id ? names.get(`c:${note.client_id}`) : undefined;
            const edited = t('notes.edited', { date: dateTimeOfInstant(note.edited_at, lang, state.profile.timezone) });
            return (
              <li key={note.id}>
                <button
                  type="button"
                  className="tk-note-card"
                  data-note-id={note.id}
                  data-pinned={note.pinned || undefined}
                  aria-label={t('notes.openCard', { title })}
                  onClick={() => onOpen(note)}
                  onKeyDown={(e) => onCardKey(e, i)}
                >
                  <span className="tk-note-card-head">
                    {note.pinned && (
                      <span className="tk-note-pin" title={t('notes.pinned')}>
                        <Pin size={14} aria-hidden />
                      </span>
                    )}
                    <span className="tk-note-card-title">{title}</span>
                    {progress.total > 0 && (
                      <span className="tk-note-progress" title={t('notes.progressLabel', progress)} data-complete={progress.done === progress.total || undefined}>
                        {t('notes.progress', progress)}
                      </span>
                    )}
                  </span>
                  {text && <span className="tk-note-excerpt">{text}</span>}
                  <span className="tk-note-meta">{assigned ? `${assigned} · ${edited}` : edited}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
