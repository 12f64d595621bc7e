/** Inline form for a list name (at most 60 characters): Enter saves a
 *  non-empty trimmed name, Escape cancels. */
import { useState } from 'react';
import { useTasksEnv } from '../env';

export const LIST_NAME_MAX = 60;

export interface ListNameFormProps {
  readonly initial?: string;
  readonly onSave: (name: string) => void;
  readonly onCancel: () => void;
}

export function ListNameForm({ initial = '', onSave, onCancel }: ListNameFormProps) {
  const { t } = useTasksEnv();
  const [name, setName] = useState(initial);
  return (
    <input
      className="tk-input"
      autoFocus
      aria-label={t('tasks.customList.name')}
      maxLength={LIST_NAME_MAX}
      value={name}
      onChange={(e) => setName(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          if (name.trim()) onSave(name.trim());
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onCancel();
        }
      }}
    />
  );
}
