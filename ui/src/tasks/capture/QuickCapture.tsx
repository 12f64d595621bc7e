/** The quick capture screen (panel intent "capture"): one token input that
 *  has the focus at once, Enter creates a task (today or the chip date),
 *  Ctrl+Enter a note; after a save the status line confirms it and the panel
 *  hides 600 ms later unless the user types again. */
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { todayIn } from '../../core';
import { tryDispatch, useTasksEnv, useViewState } from '../env';
import { shortDate } from '../format';
import { NOTE_TITLE_MAX, noteInput, sortKeyAfterAll } from '../logic/createInput';
import { EMPTY_TOKEN_INPUT, type TokenInputValue } from '../logic/tokenInput';
import { InlineTokenInput, type InlineTokenInputHandle } from './InlineTokenInput';
import { Button } from '../../kit/Button';

export const HIDE_AFTER_SAVE_MS = 600;

export interface QuickCaptureProps {
  /** When the host was asked to show the panel (ms since the epoch). */
  readonly requestedAt: number;
}

export function QuickCapture({ requestedAt }: QuickCaptureProps) {
  const env = useTasksEnv();
  const { t, lang, controller, now, hidePanel } = env;
  const state = useViewState();
  const formRef = useRef<HTMLFormElement>(null);
  const inputRef = useRef<InlineTokenInputHandle>(null);
  const [value, setValue] = useState<TokenInputValue>(EMPTY_TOKEN_INPUT);
  const [status, setStatus] = useState<string | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Focus first, then record how long the show took; before paint.
  useLayoutEffect(() => {
    inputRef.current?.focus();
    formRef.current?.setAttribute('data-ready-ms', String(Math.max(0, Math.round(now() - requestedAt))));
  }, [requestedAt, now, state.status]);

  useEffect(() => () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
  }, []);

  if (state.status !== 'ready') return null;
  const today = todayIn(state.profile.timezone, now());
  const title = value.text.trim();

  const cancelHide = () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = null;
  };

  const saved = (message: string) => {
    setValue(EMPTY_TOKEN_INPUT);
    setStatus(message);
    cancelHide();
    hideTimer.current = setTimeout(() => {
      hideTimer.current = null;
      hidePanel();
    }, HIDE_AFTER_SAVE_MS);
  };

  const createTask = () => {
    if (!title) return;
    const due = value.date ?? today;
    const input: Record<string, unknown> = { title, due_date: due, sort_key: sortKeyAfterAll(state.tasks) };
    if (value.projectId) input.project_id = value.projectId;
    if (!tryDispatch(controller, 'task.create', input)) return;
    saved(due === today ? t('capture.created', { title }) : t('capture.createdFor', { title, due: shortDate(due, lang) }));
  };

  const createNote = () => {
    if (!title) return;
    if (!tryDispatch(controller, 'note.create', noteInput(value.text, value.projectId))) return;
    saved(t('capture.noteCreated', { title: title.length <= NOTE_TITLE_MAX ? title : `${title.slice(0, 60)}…` }));
  };

  return (
    <form
      ref={formRef}
      className="tk-capture"
      aria-label={t('capture.title')}
      onSubmit={(e) => {
        e.preventDefault();
        createTask();
      }}
    >
      <InlineTokenInput
        ref={inputRef}
        value={value}
        onChange={(next) => {
          if (next.text !== value.text) {
            setStatus(null);
            cancelHide();
          }
          setValue(next);
        }}
        projects={state.projects}
        clients={state.clients}
        today={today}
        label={t('capture.label')}
        placeholder={t('capture.placeholder')}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          if (e.ctrlKey && !e.altKey && !e.shiftKey) createNote();
          else if (!e.ctrlKey && !e.metaKey && !e.altKey) createTask();
        }}
      />
      <div className="tk-capture-actions">
        <Button type="submit" disabled={!title}>
          {t('tasks.composer.create')}
        </Button>
        <Button variant="secondary" disabled={!title} aria-label={t('capture.asNoteLabel')} title={t('capture.asNoteLabel')} onClick={createNote}>
          {t('capture.asNote')}
        </Button>
      </div>
      <p className="tk-capture-status" role="status">
        {status ?? t('capture.hint')}
      </p>
    </form>
  );
}
