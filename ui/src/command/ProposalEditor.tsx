/** The editor below a proposal row: title, date, time, duration and project
 *  of a task; name and target date of a project; name of a list. Every
 *  change is reported at once; "Fertig" closes it. */
import { useId, useState } from 'react';
import type { Project } from '../core';
import { Button } from '../kit/Button';
import { SelectBox, type SelectOption } from '../kit/SelectBox';
import { useTexts } from '../texts/TextProvider';
import { durationOf, MAX_DURATION, MIN_DURATION, type Draft, type TaskDraft } from './proposals';

export interface ProposalEditorProps {
  draft: Draft;
  /** Projects that may be chosen for a task (the active ones). */
  projects: readonly Pick<Project, 'id' | 'name'>[];
  onChange(draft: Draft): void;
  onDone(): void;
}

const NO_PROJECT = '';

export function ProposalEditor({ draft, projects, onChange, onDone }: ProposalEditorProps) {
  const { t } = useTexts();
  const id = useId();
  return (
    <div className="tk-confirm-editor" data-kind={draft.kind}>
      {draft.kind === 'task' ? (
        <TaskFields draft={draft} projects={projects} onChange={onChange} />
      ) : (
        <>
          <label htmlFor={`${id}-name`}>{t('command.editor.name')}</label>
          <input id={`${id}-name`} type="text" value={draft.name} onChange={(e) => onChange({ ...draft, name: e.target.value })} />
          {draft.kind === 'project' && (
            <>
              <label htmlFor={`${id}-target`}>{t('command.editor.targetDate')}</label>
              <input
                id={`${id}-target`}
                type="date"
                value={draft.targetDate ?? ''}
                onChange={(e) => onChange({ ...draft, targetDate: e.target.value || null })}
              />
            </>
          )}
        </>
      )}
      <Button variant="secondary" size="sm" onClick={onDone}>
        {t('confirmActions.editDone')}
      </Button>
    </div>
  );
}

function TaskFields({ draft, projects, onChange }: { draft: TaskDraft; projects: ProposalEditorProps['projects']; onChange(d: Draft): void }) {
  const { t } = useTexts();
  const id = useId();
  // The field keeps what is typed ("1" on the way to "15"); the draft gets
  // the duration it stands for.
  const [duration, setDuration] = useState(draft.durationMin === null ? '' : String(draft.durationMin));
  const options: SelectOption[] = [
    { value: NO_PROJECT, label: t('command.editor.noProject') },
    ...projects.map((p) => ({ value: p.id, label: p.name })),
  ];
  return (
    <>
      <label htmlFor={`${id}-title`}>{t('confirmActions.title')}</label>
      <input id={`${id}-title`} type="text" value={draft.title} onChange={(e) => onChange({ ...draft, title: e.target.value })} />
      <label htmlFor={`${id}-date`}>{t('command.editor.date')}</label>
      <input
        id={`${id}-date`}
        type="date"
        value={draft.date ?? ''}
        onChange={(e) => {
          const date = e.target.value || null;
          onChange(date ? { ...draft, date } : { ...draft, date: null, time: null });
        }}
      />
      <label htmlFor={`${id}-time`}>{t('command.editor.time')}</label>
      <input
        id={`${id}-time`}
        type="time"
        value={draft.time ?? ''}
        disabled={!draft.date}
        onChange={(e) => onChange({ ...draft, time: e.target.value ? e.target.value.slice(0, 5) : null })}
      />
      <label htmlFor={`${id}-duration`}>{t('command.editor.duration')}</label>
      <input
        id={`${id}-duration`}
        type="number"
        min={MIN_DURATION}
        max={MAX_DURATION}
        step={5}
        value={duration}
        onChange={(e) => {
          setDuration(e.target.value);
          onChange({ ...draft, durationMin: durationOf(e.target.value) });
        }}
      />
      <SelectBox
        label={t('command.editor.project')}
        value={draft.projectId && projects.some((p) => p.id === draft.projectId) ? draft.projectId : NO_PROJECT}
        options={options}
        onChange={(value) => onChange({ ...draft, projectId: value === NO_PROJECT ? null : value })}
      />
    </>
  );
}
