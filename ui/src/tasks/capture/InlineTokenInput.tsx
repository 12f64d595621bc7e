/** `InlineTokenInput`: a text field in which "@" opens date suggestions and
 *  "/" project suggestions; resolved tokens leave the text and become chips
 *  in front of the field. Shared by quick capture, the composer and the
 *  command bar. Keys the input does not handle reach `onKeyDown`. */
import { CalendarDays, X } from 'lucide-react';
import { forwardRef, useId, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { Client, Project } from '../../core';
import { useTasksEnv } from '../env';
import { longDate, shortDate, weekdayName } from '../format';
import { DatePicker } from '../../kit/DatePicker';
import { quickPickDates } from '../logic/calendar';
import { suggestDates, type DateCandidate } from '../logic/dateTokens';
import { suggestProjects, type ProjectSuggestion } from '../logic/projectTokens';
import { resolveOnSpace, takeSuggestion, type TokenInputValue } from '../logic/tokenInput';
import { tokenAt, type Token } from '../logic/tokens';
import { Chip } from '../../kit/Chip';

export const MAX_INPUT_LENGTH = 500;

type Entry =
  | { kind: 'date'; candidate: DateCandidate }
  | { kind: 'pick' }
  | { kind: 'project'; suggestion: ProjectSuggestion }
  | { kind: 'noMatch' };

export interface InlineTokenInputProps {
  readonly value: TokenInputValue;
  readonly onChange: (value: TokenInputValue) => void;
  readonly projects: readonly Project[];
  readonly clients: readonly Client[];
  readonly today: string;
  readonly label: string;
  readonly placeholder: string;
  readonly onKeyDown?: (e: React.KeyboardEvent<HTMLInputElement>) => void;
}

export interface InlineTokenInputHandle {
  focus(): void;
  readonly input: HTMLInputElement | null;
}

export const InlineTokenInput = forwardRef<InlineTokenInputHandle, InlineTokenInputProps>(function InlineTokenInput(
  { value, onChange, projects, clients, today, label, placeholder, onKeyDown },
  ref,
) {
  const { t, lang } = useTasksEnv();
  const inputRef = useRef<HTMLInputElement>(null);
  const listId = useId();
  const [caret, setCaret] = useState(value.text.length);
  const [dismissed, setDismissed] = useState<number | null>(null);
  const [active, setActive] = useState(0);
  const [picker, setPicker] = useState<Token | null>(null);
  const pendingCaret = useRef<number | null>(null);

  useImperativeHandle(ref, () => ({
    focus: () => inputRef.current?.focus(),
    get input() {
      return inputRef.current;
    },
  }));

  useLayoutEffect(() => {
    const c = pendingCaret.current;
    if (c !== null && inputRef.current) {
      pendingCaret.current = null;
      inputRef.current.setSelectionRange(c, c);
    }
  });

  const token = tokenAt(value.text, Math.min(caret, value.text.length));
  // Leaving a dismissed token for another (or none) lifts the dismissal.
  const dismissedHere = token !== null && token.start === dismissed;
  if (dismissed !== null && !dismissedHere) {
    setDismissed(null);
  }
  const open = token !== null && !dismissedHere && picker === null;

  const entries: Entry[] = useMemo(() => {
    if (!token) return [];
    if (token.kind === 'date') {
      return [...suggestDates(token.query, lang, today).map((candidate) => ({ kind: 'date' as const, candidate })), { kind: 'pick' as const }];
    }
    const found = suggestProjects(token.query, projects, clients);
    return found.length ? found.map((suggestion) => ({ kind: 'project' as const, suggestion })) : [{ kind: 'noMatch' as const }];
  }, [token?.kind, token?.query, lang, today, projects, clients]);
  const enabled = entries.map((e, i) => (e.kind === 'noMatch' ? -1 : i)).filter((i) => i >= 0);
  const activeIndex = enabled.includes(active) ? active : (enabled[0] ?? -1);

  const update = (next: TokenInputValue, nextCaret: number) => {
    pendingCaret.current = nextCaret;
    setCaret(nextCaret);
    setActive(0);
    onChange(next);
  };

  const take = (entry: Entry) => {
    if (!token) return;
    if (entry.kind === 'pick') {
      setPicker(token);
      return;
    }
    if (entry.kind === 'noMatch') return;
    const choice = entry.kind === 'date' ? { date: entry.candidate.date } : { projectId: entry.suggestion.project.id };
    const out = takeSuggestion(value, token, choice);
    update(out.value, out.caret);
  };

  const onInput = (e: React.ChangeEvent<HTMLInputElement>) => {
    const text = e.target.value;
    const c = e.target.selectionStart ?? text.length;
    const resolved = resolveOnSpace(value, text, c, { lang, today, projects, dismissedStart: dismissed });
    if (resolved) {
      update(resolved.value, resolved.caret);
      return;
    }
    setCaret(c);
    setActive(0);
    onChange({ ...value, text });
  };

  const onKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (open && entries.length) {
      const pos = enabled.indexOf(activeIndex);
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        if (enabled.length) {
          const step = e.key === 'ArrowDown' ? 1 : -1;
          setActive(enabled[(pos + step + enabled.length) % enabled.length]!);
        }
        return;
      }
      if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.altKey) {
        e.preventDefault();
        if (activeIndex >= 0) take(entries[activeIndex]!);
        return;
      }
      if (e.key === 'Escape' || e.key === 'Tab') {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
        }
        setDismissed(token!.start);
        return;
      }
    }
    if (e.key === 'Backspace') {
      const el = e.currentTarget;
      if (el.selectionStart === 0 && el.selectionEnd === 0 && (value.projectId !== null || value.date !== null)) {
        e.preventDefault();
        onChange(value.projectId !== null ? { ...value, projectId: null } : { ...value, date: null });
        return;
      }
    }
    onKeyDown?.(e);
  };

  const project = value.projectId ? projects.find((p) => p.id === value.projectId) : undefined;
  const entryLabel = (entry: Entry): [string, string | null] => {
    switch (entry.kind) {
      case 'date': {
        const c = entry.candidate;
        const main =
          c.kind === 'today' ? t('date.today') : c.kind === 'tomorrow' ? t('date.tomorrow') : c.kind === 'nextWeek' ? t('date.nextWeek') : c.kind === 'weekday' ? weekdayName(c.date, lang) : longDate(c.date, lang);
        return [main, c.kind === 'date' ? null : shortDate(c.date, lang)];
      }
      case 'pick':
        return [t('tasks.inline.pickDate'), null];
      case 'project':
        return [entry.suggestion.project.name, entry.suggestion.area];
      case 'noMatch':
        return [t('tasks.inline.noMatch'), null];
    }
  };

  return (
    <div className="tk-token-input">
      {value.date !== null && (
        <Chip tone="accent">
          <CalendarDays size={14} aria-hidden />
          {shortDate(value.date, lang)}
          <button type="button" aria-label={t('tasks.inline.removeDate', { date: shortDate(value.date, lang) })} onClick={() => onChange({ ...value, date: null })}>
            <X size={12} aria-hidden />
          </button>
        </Chip>
      )}
      {project && (
        <Chip>
          <span className="tk-dot" style={{ background: project.color }} aria-hidden />
          {project.name}
          <button type="button" aria-label={t('tasks.inline.removeProject', { name: project.name })} onClick={() => onChange({ ...value, projectId: null })}>
            <X size={12} aria-hidden />
          </button>
        </Chip>
      )}
      <input
        ref={inputRef}
        className="tk-input"
        role="combobox"
        aria-label={label}
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={open && activeIndex >= 0 ? `${listId}-${activeIndex}` : undefined}
        placeholder={placeholder}
        maxLength={MAX_INPUT_LENGTH}
        value={value.text}
        onChange={onInput}
        onKeyDown={onKey}
        onSelect={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
        onClick={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
        onKeyUp={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
      />
      {open && (
        <ul role="listbox" id={listId} className="tk-token-list" aria-label={t(token!.kind === 'date' ? 'tasks.inline.dateLabel' : 'tasks.inline.projectLabel')}>
          {entries.map((entry, i) => {
            const [main, secondary] = entryLabel(entry);
            return (
              <li
                key={i}
                id={`${listId}-${i}`}
                role="option"
                aria-selected={i === activeIndex}
                aria-disabled={entry.kind === 'noMatch' || undefined}
                onMouseDown={(e) => {
                  e.preventDefault();
                  take(entry);
                }}
              >
                {entry.kind === 'project' && <span className="tk-dot" style={{ background: entry.suggestion.project.color }} aria-hidden />}
                <span>{main}</span>
                {secondary && <span className="tk-token-secondary">{secondary}</span>}
              </li>
            );
          })}
        </ul>
      )}
      {picker && (
        <div className="tk-popover" onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), setPicker(null), inputRef.current?.focus())}>
          <DatePicker
            value={value.date}
            today={today}
            title={t('date.dueOn')}
            allowNone={false}
            picks={quickPickDates(today).map(([key, date]) => ({ label: t(key), date }))}
            onPick={(date) => {
              const tok = picker;
              setPicker(null);
              if (date === null) return;
              const out = takeSuggestion(value, tok, { date });
              update(out.value, out.caret);
              inputRef.current?.focus();
            }}
          />
        </div>
      )}
    </div>
  );
});
