/** The detail's notes (at most 20000 characters): stored 1000 ms after the
 *  last keystroke, when the field loses focus and when the detail is left
 *  (`flushRef`); an empty text stores none; unchanged text dispatches nothing. */
import { useEffect, useRef, useState, type MutableRefObject } from 'react';
import { useTasksEnv } from '../env';

export const NOTES_MAX = 20000;
export const NOTES_DELAY_MS = 1000;

export interface NotesFieldProps {
  readonly stored: string | null;
  readonly onStore: (notes: string | null) => void;
  /** Receives the function that stores pending text at once. */
  readonly flushRef: MutableRefObject<() => void>;
}

export function NotesField({ stored, onStore, flushRef }: NotesFieldProps) {
  const { t } = useTasksEnv();
  const [text, setText] = useState(stored ?? '');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ text, stored, onStore });
  // What this field stored last, so a flush on leaving does not store twice.
  const written = useRef<string | null | undefined>(undefined);
  latest.current = { text, stored: written.current !== undefined ? written.current : stored, onStore };

  const flush = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const { text: now, stored: was, onStore: store } = latest.current;
    const value = now.trim() ? now : null;
    if (value !== (was ?? null)) {
      written.current = value;
      latest.current.stored = value;
      store(value);
    }
  };
  flushRef.current = flush;
  useEffect(() => setWrittenFromStore(), [stored]);
  function setWrittenFromStore() {
    written.current = undefined;
  }
  // Leaving the detail in any way stores what is pending.
  useEffect(() => () => flushRef.current(), [flushRef]);

  return (
    <label className="tk-detail-notes">
      {t('tasks.detail.notes')}
      <textarea
        maxLength={NOTES_MAX}
        placeholder={t('tasks.detail.notesPlaceholder')}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          if (timer.current) clearTimeout(timer.current);
          timer.current = setTimeout(flush, NOTES_DELAY_MS);
        }}
        onBlur={flush}
      />
    </label>
  );
}
