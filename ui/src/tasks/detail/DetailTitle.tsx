/** The detail's title: a one-line text area (at most 500 characters, line
 *  breaks become spaces) focused when the detail opens. Enter leaves the
 *  field; leaving commits the trimmed title, and an empty title restores the
 *  stored one without dispatching. */
import { useEffect, useRef, useState } from 'react';
import { useTasksEnv } from '../env';

export const TITLE_MAX = 500;

export function DetailTitle({ title, onCommit }: { title: string; onCommit: (title: string) => void }) {
  const { t } = useTasksEnv();
  const [text, setText] = useState(title);
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => ref.current?.focus(), []);
  useEffect(() => setText(title), [title]);
  return (
    <textarea
      ref={ref}
      className="tk-detail-title"
      rows={1}
      aria-label={t('tasks.detail.title')}
      maxLength={TITLE_MAX}
      value={text}
      onChange={(e) => setText(e.target.value.replace(/\r?\n/g, ' '))}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          e.currentTarget.blur();
        }
      }}
      onBlur={() => {
        const trimmed = text.trim();
        if (!trimmed) setText(title);
        else if (trimmed !== title) onCommit(trimmed);
      }}
    />
  );
}
