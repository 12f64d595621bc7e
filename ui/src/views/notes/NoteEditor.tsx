/** The note editor: bar (back, save status, pin, archive, delete), title,
 *  formatting toolbar, body (text or formatted view), assignment, "Task
 *  daraus" and the tasks made from the note.
 *
 *  Every way out saves first: back and Escape, pin/archive/delete/make-task,
 *  focus leaving title or body, the panel being hidden, the editor being
 *  unmounted (another view, a new panel show) and the page going away. */
import { Archive, ArchiveRestore, ArrowLeft, Bold, CheckSquare, Eye, List, ListTodo, Pencil, Pin, PinOff, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent } from 'react';
import type { Note, ReadyState } from '../../core';
import { Button, IconButton, SelectBox, type SelectOption } from '../../kit';
import { tryDispatch, useTasksEnv } from '../../tasks/env';
import { FormattedBody } from './FormattedBody';
import { BODY_MAX, TITLE_MAX, displayTitle } from './logic/body';
import { continueList, tickAtCaret, tickLineAt, toggleBold, toggleLines, type EditState } from './logic/editing';
import { taskFromNote } from './logic/makeTask';
import { NoteSaver, type Assignment, type SaverTimers } from './logic/noteSaver';

export interface NoteEditorProps {
  readonly state: ReadyState;
  /** The note to edit, or null for a new one. */
  readonly note: Note | null;
  /** The id a new note will be created with (chosen before any save). */
  readonly newId: string;
  /** Assignment a new note starts with. */
  readonly assignment?: Assignment;
  /** Whether the panel is shown; hiding it saves. */
  readonly visible: boolean;
  readonly timers: SaverTimers;
  /** Back to the list; `noteId` is the note just edited when it exists. */
  readonly onBack: (noteId: string | null) => void;
}

/** The assignment as the select's value: "none", "p:<id>" or "c:<id>". */
function assignmentValue(a: Assignment): string {
  return a.project_id ? `p:${a.project_id}` : a.client_id ? `c:${a.client_id}` : 'none';
}
function parseAssignment(v: string): Assignment {
  if (v.startsWith('p:')) return { project_id: v.slice(2), client_id: null };
  if (v.startsWith('c:')) return { project_id: null, client_id: v.slice(2) };
  return { project_id: null, client_id: null };
}

const plainCtrl = (e: KeyboardEvent) => e.ctrlKey && !e.altKey && !e.metaKey;

export function NoteEditor({ state, note, newId, assignment, visible, timers, onBack }: NoteEditorProps) {
  const env = useTasksEnv();
  const { t, controller } = env;
  const [saver] = useState(
    () =>
      new NoteSaver(
        { dispatch: (action, input) => controller.dispatch(action, input), timers },
        note ? { note } : { newId, ...(assignment ? { assignment } : {}) },
      ),
  );
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => saver.subscribe(rerender), [saver]);
  const [formatted, setFormatted] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const titleRef = useRef<HTMLInputElement>(null);
  const bodyRef = useRef<HTMLTextAreaElement>(null);
  const pendingSelection = useRef<{ start: number; end: number } | null>(null);

  const stored = state.notes.find((n) => n.id === saver.id && !n.deleted_at);

  // Changes from elsewhere: taken over only while nothing is unsaved.
  useEffect(() => {
    saver.adopt(stored);
  }, [saver, stored]);

  // Closing in any way saves without waiting for the timer.
  useEffect(() => {
    const save = () => void saver.flush();
    window.addEventListener('pagehide', save);
    window.addEventListener('beforeunload', save);
    return () => {
      window.removeEventListener('pagehide', save);
      window.removeEventListener('beforeunload', save);
      saver.flush();
      saver.dispose();
    };
  }, [saver]);
  useEffect(() => {
    if (!visible) saver.flush();
  }, [visible, saver]);

  useEffect(() => {
    (note ? bodyRef.current : titleRef.current)?.focus();
    // Only when the editor opens.
  }, []);

  useLayoutEffect(() => {
    const sel = pendingSelection.current;
    const el = bodyRef.current;
    if (!sel || !el) return;
    pendingSelection.current = null;
    el.setSelectionRange(sel.start, sel.end);
  });

  const back = useCallback(() => {
    saver.flush();
    onBack(saver.exists ? saver.id : null);
  }, [saver, onBack]);

  const escapeBack = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return false;
    e.preventDefault();
    e.stopPropagation();
    back();
    return true;
  };

  const applyEdit = (next: EditState | null) => {
    if (!next) return false;
    pendingSelection.current = { start: next.start, end: next.end };
    saver.edit({ body: next.text.slice(0, BODY_MAX) });
    return true;
  };

  const current = (): EditState => {
    const el = bodyRef.current;
    return { text: saver.body, start: el?.selectionStart ?? saver.body.length, end: el?.selectionEnd ?? saver.body.length };
  };

  const format = (kind: 'bold' | 'bullet' | 'check') => {
    if (formatted) return;
    const s = current();
    applyEdit(kind === 'bold' ? toggleBold(s) : toggleLines(s, kind));
    bodyRef.current?.focus();
  };

  const onBodyKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (escapeBack(e)) return;
    const ctrl = plainCtrl(e);
    let handled = false;
    if (ctrl && !e.shiftKey && e.key.toLowerCase() === 'b') handled = applyEdit(toggleBold(current())) || true;
    else if (ctrl && e.shiftKey && (e.code === 'Digit8' || e.key === '8')) handled = applyEdit(toggleLines(current(), 'bullet'));
    else if (ctrl && e.shiftKey && (e.code === 'Digit9' || e.key === '9')) handled = applyEdit(toggleLines(current(), 'check'));
    else if (ctrl && !e.shiftKey && e.key === 'Enter') handled = applyEdit(tickAtCaret(current())) || true;
    else if (e.key === 'Enter' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) handled = applyEdit(continueList(current()));
    if (handled) e.preventDefault();
  };

  const exists = saver.exists;
  const live = stored ?? null;

  const pin = () => {
    saver.flush();
    if (!live) return;
    const m = tryDispatch(controller, 'note.pin', { id: saver.id, pinned: !live.pinned });
    if (m) env.toast?.({ mutation: m, message: t(live.pinned ? 'notes.toast.unpinned' : 'notes.toast.pinned') });
  };
  const archive = () => {
    saver.flush();
    if (!live) return;
    const archived = live.archived_at === null;
    const m = tryDispatch(controller, 'note.archive', { id: saver.id, archived });
    if (!m) return;
    env.toast?.({ mutation: m, message: t(archived ? 'notes.toast.archived' : 'notes.toast.restored') });
    onBack(null);
  };
  const remove = () => {
    saver.flush();
    const title = displayTitle({ title: saver.title, body: saver.body }).title ?? t('notes.untitled');
    const m = tryDispatch(controller, 'note.delete', { id: saver.id });
    if (!m) return;
    saver.dispose();
    env.toast?.({ mutation: m, message: t('notes.toast.deleted', { title }) });
    onBack(null);
  };
  const makeTask = () => {
    const el = bodyRef.current;
    const selection = !formatted && el ? saver.body.slice(el.selectionStart, el.selectionEnd) : '';
    saver.flush();
    if (!saver.exists) {
      setError(t('notes.makeTaskEmpty'));
      return;
    }
    setError(null);
    const draft = taskFromNote({ title: saver.title, body: saver.body }, selection, t('notes.untitled'));
    const input: Record<string, unknown> = { title: draft.title, source_ref: { note_id: saver.id } };
    if (draft.notes !== null) input.notes = draft.notes;
    if (saver.assignment.project_id) input.project_id = saver.assignment.project_id;
    const m = tryDispatch(controller, 'task.create', input);
    if (m) env.toast?.({ mutation: m, message: t('notes.toast.taskCreated', { title: draft.title }) });
  };

  const options = useMemo(() => {
    const a = saver.assignment;
    const list: SelectOption[] = [{ value: 'none', label: t('notes.noAssignment') }];
    for (const p of state.projects) {
      if (p.deleted_at) continue;
      if (p.archived_at === null || p.id === a.project_id) list.push({ value: `p:${p.id}`, label: t('notes.assignProject', { name: p.name }) });
    }
    for (const c of state.clients) {
      if (c.deleted_at) continue;
      if (c.archived_at === null || c.id === a.client_id) list.push({ value: `c:${c.id}`, label: t('notes.assignArea', { name: c.name }) });
    }
    return list;
  }, [state.projects, state.clients, t, saver.assignment]);

  const linked = state.tasks.filter((x) => !x.deleted_at && x.source_ref?.note_id === saver.id);
  const status = saver.dirty ? t('notes.saving') : exists ? t('notes.saved') : '';

  return (
    <div className="tk-note-editor" data-testid="note-editor" data-note-id={saver.id}>
      <div className="tk-note-bar">
        <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} aria-label={t('notes.backLabel')} onClick={back}>
          {t('notes.back')}
        </Button>
        <span className="tk-note-status" role="status" data-testid="note-status">
          {status}
        </span>
        <IconButton size="sm" label={live?.pinned ? t('notes.unpin') : t('notes.pin')} icon={live?.pinned ? PinOff : Pin} disabled={!live} onClick={pin} />
        <IconButton
          size="sm"
          label={live?.archived_at ? t('notes.restore') : t('notes.archiveNote')}
          icon={live?.archived_at ? ArchiveRestore : Archive}
          disabled={!live}
          onClick={archive}
        />
        <IconButton size="sm" label={t('notes.delete')} icon={Trash2} disabled={!live} onClick={remove} />
      </div>
      <input
        ref={titleRef}
        className="tk-note-title"
        aria-label={t('notes.titleLabel')}
        placeholder={t('notes.titlePlaceholder')}
        maxLength={TITLE_MAX}
        value={saver.title}
        onChange={(e) => saver.edit({ title: e.target.value })}
        onBlur={() => saver.flush()}
        onKeyDown={(e) => {
          if (escapeBack(e)) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            setFormatted(false);
            setTimeout(() => bodyRef.current?.focus(), 0);
          }
        }}
      />
      <div className="tk-note-toolbar" role="toolbar" aria-label={t('notes.toolbar')}>
        <IconButton size="sm" label={t('notes.bold')} icon={Bold} disabled={formatted} onMouseDown={(e) => e.preventDefault()} onClick={() => format('bold')} />
        <IconButton size="sm" label={t('notes.bullets')} icon={List} disabled={formatted} onMouseDown={(e) => e.preventDefault()} onClick={() => format('bullet')} />
        <IconButton size="sm" label={t('notes.checkbox')} icon={CheckSquare} disabled={formatted} onMouseDown={(e) => e.preventDefault()} onClick={() => format('check')} />
        <span className="tk-note-toolbar-gap" />
        <Button
          variant="ghost"
          size="sm"
          icon={formatted ? <Pencil size={16} /> : <Eye size={16} />}
          aria-label={formatted ? t('notes.editLabel') : t('notes.viewLabel')}
          aria-pressed={formatted}
          onClick={() => setFormatted(!formatted)}
        >
          {formatted ? t('notes.edit') : t('notes.view')}
        </Button>
      </div>
      {formatted ? (
        <FormattedBody
          body={saver.body}
          onTick={(i) => saver.edit({ body: tickLineAt(saver.body, i) })}
          onKeyDown={(e) => void escapeBack(e)}
        />
      ) : (
        <>
          <textarea
            ref={bodyRef}
            className="tk-note-body"
            aria-label={t('notes.bodyLabel')}
            placeholder={t('notes.bodyPlaceholder')}
            maxLength={BODY_MAX}
            value={saver.body}
            onChange={(e) => saver.edit({ body: e.target.value })}
            onBlur={() => saver.flush()}
            onKeyDown={onBodyKey}
          />
          <p className="tk-note-hint">{t('notes.shortcuts')}</p>
        </>
      )}
      <div className="tk-note-footer">
        <SelectBox
          label={t('notes.assignment')}
          value={assignmentValue(saver.assignment)}
          options={options}
          onChange={(v) => saver.assign(parseAssignment(v))}
          className="tk-note-assign"
        />
        <Button variant="secondary" size="sm" icon={<ListTodo size={16} />} aria-label={t('notes.makeTaskLabel')} onMouseDown={(e) => e.preventDefault()} onClick={makeTask}>
          {t('notes.makeTask')}
        </Button>
      </div>
      {error && (
        <p className="tk-note-error" role="alert">
          {error}
        </p>
      )}
      {linked.length > 0 && (
        <section className="tk-note-linked" aria-label={t('notes.linkedTitle')}>
          <h3>{t('notes.linkedTitle')}</h3>
          {linked.map((task) => (
            <button
              key={task.id}
              type="button"
              className="tk-note-linked-task"
              aria-label={t('notes.linkedOpen', { title: task.title })}
              onClick={() => {
                saver.flush();
                env.navigate({ view: 'tasks', taskId: task.id });
              }}
            >
              {task.title}
              {task.status === 'done' && <span className="tk-note-linked-done">{` · ${t('notes.linkedDone')}`}</span>}
            </button>
          ))}
        </section>
      )}
    </div>
  );
}
