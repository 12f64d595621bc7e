/** The proposals before they run ("tk-confirm"): one row per proposal with
 *  its checkbox, kind icon, label, detail line, edit button and warning
 *  chip; one editor open at a time; the confirm and discard buttons; the
 *  hint and the report link. Escape is handed in by the dialog through
 *  `escape()`: it closes the open editor, otherwise discards. */
import { CircleCheck, Folder, List, Pencil } from 'lucide-react';
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import type { Project } from '../core';
import { Button } from '../kit/Button';
import { Checkbox } from '../kit/Checkbox';
import { Chip } from '../kit/Chip';
import { IconButton } from '../kit/IconButton';
import { useTexts } from '../texts/TextProvider';
import { ProposalEditor } from './ProposalEditor';
import { confirmState, draftDetail, draftLabel, isValidDraft, type ProposalRow } from './proposals';

export interface ConfirmListProps {
  /** The text that was sent. */
  title: string;
  rows: readonly ProposalRow[];
  onRowsChange(rows: readonly ProposalRow[]): void;
  /** All projects, for names; active ones are offered in the task editor. */
  projects: readonly Project[];
  onConfirm(): void;
  onDiscard(): void;
  onReport(): void;
}

export interface ConfirmListHandle {
  /** Closes the open editor; without one, discards. */
  escape(): void;
}

const ICONS = { task: CircleCheck, project: Folder, list: List } as const;

export const ConfirmList = forwardRef<ConfirmListHandle, ConfirmListProps>(function ConfirmList(
  { title, rows, onRowsChange, projects, onConfirm, onDiscard, onReport },
  ref,
) {
  const { t, language } = useTexts();
  const [editing, setEditing] = useState<string | null>(null);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const translate = (key: string, values?: Record<string, unknown>) => t(key, values as Record<string, string | number> | undefined);

  useImperativeHandle(ref, () => ({
    escape: () => {
      if (editing !== null) setEditing(null);
      else onDiscard();
    },
  }));
  useEffect(() => titleRef.current?.focus(), []);

  const active = projects.filter((p) => !p.archived_at && !p.deleted_at);
  const { count, enabled } = confirmState(rows);
  const update = (id: string, change: (row: ProposalRow) => ProposalRow) => onRowsChange(rows.map((r) => (r.id === id ? change(r) : r)));

  return (
    <section className="tk-confirm" aria-labelledby="tk-confirm-title">
      <h3 id="tk-confirm-title" ref={titleRef} tabIndex={-1} className="tk-confirm-title">
        {title}
      </h3>
      <p className="tk-confirm-heading">{t('confirmActions.heading')}</p>
      <ul className="tk-confirm-rows">
        {rows.map((row) => {
          const label = draftLabel(row.draft);
          const Icon = ICONS[row.draft.kind];
          const invalid = row.selected && !isValidDraft(row.draft);
          return (
            <li key={row.id} className="tk-confirm-row" data-kind={row.draft.kind} data-invalid={invalid ? 'true' : undefined}>
              <div className="tk-confirm-line">
                <Checkbox
                  checked={row.selected}
                  aria-label={t('confirmActions.select', { label })}
                  onChange={(selected) => update(row.id, (r) => ({ ...r, selected }))}
                />
                <Icon size={16} aria-hidden={true} />
                <span className="tk-confirm-text">
                  <span className="tk-confirm-label">{label}</span>
                  <span className="tk-confirm-detail">{draftDetail(row.draft, projects, language, translate)}</span>
                </span>
                {invalid && <Chip tone="warning">{t('confirmActions.invalid')}</Chip>}
                <IconButton
                  size="sm"
                  icon={Pencil}
                  label={t('confirmActions.edit', { label })}
                  aria-expanded={editing === row.id}
                  onClick={() => setEditing(editing === row.id ? null : row.id)}
                />
              </div>
              {editing === row.id && (
                <ProposalEditor
                  draft={row.draft}
                  projects={active}
                  onChange={(draft) => update(row.id, (r) => ({ ...r, draft }))}
                  onDone={() => setEditing(null)}
                />
              )}
            </li>
          );
        })}
      </ul>
      <footer className="tk-confirm-footer">
        <Button variant="secondary" onClick={onDiscard}>
          {t('confirmActions.cancel')}
        </Button>
        <Button disabled={!enabled} onClick={onConfirm}>
          {t('confirmActions.confirm', { count })}
        </Button>
      </footer>
      <p className="tk-confirm-hint">{t('confirmActions.hint')}</p>
      <button type="button" className="tk-link" onClick={onReport}>
        {t('command.ai.report.link')}
      </button>
    </section>
  );
});
