/** A one-line inline form (new area, rename, new milestone, new task):
 *  Enter submits the trimmed text, Escape cancels. `onSubmit` returns false
 *  when the dispatch was refused, so the text stays for another try. */
import { useState } from 'react';
import { Button } from '../../kit/Button';
import { Input } from '../../kit/Input';

export interface NameFormProps {
  readonly label: string;
  readonly placeholder?: string;
  readonly submit?: string;
  readonly cancel?: string;
  readonly initial?: string;
  readonly maxLength: number;
  readonly onSubmit: (text: string) => boolean;
  readonly onCancel: () => void;
  /** Keep the field (emptied) after a successful submit, for adding several. */
  readonly keepOpen?: boolean;
}

export function NameForm({ label, placeholder, submit, cancel, initial = '', maxLength, onSubmit, onCancel, keepOpen }: NameFormProps) {
  const [text, setText] = useState(initial);
  const send = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    if (onSubmit(trimmed) && keepOpen) setText('');
  };
  return (
    <form
      className="tk-projects-form"
      onSubmit={(e) => {
        e.preventDefault();
        send();
      }}
    >
      <Input
        aria-label={label}
        placeholder={placeholder}
        value={text}
        maxLength={maxLength}
        autoFocus
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            if (keepOpen && text) setText('');
            else onCancel();
          }
        }}
      />
      {submit && (
        <Button type="submit" size="sm" disabled={!text.trim()}>
          {submit}
        </Button>
      )}
      {cancel && (
        <Button variant="ghost" size="sm" onClick={onCancel}>
          {cancel}
        </Button>
      )}
    </form>
  );
}
