/** `TaskComposer`: the new-task form at the top of the tasks view. A token
 *  input with "KI" and "Anlegen", and the date, project and priority pills.
 *  The due value starts as the selected tab's default; a date chosen in a tab
 *  belongs to that tab. Ctrl/Meta+Enter hands the text to the AI; where the
 *  host recognises speech, dictation appends to the text (online only, as
 *  dictated text is meant for the AI). */
import { CalendarDays, Flag, Folder, Sparkles } from 'lucide-react';
import { useRef, useState } from 'react';
import type { Mutation, Project, ReadyState } from '../../core';
import { InlineTokenInput, type InlineTokenInputHandle } from '../capture/InlineTokenInput';
import { DuePopover } from '../due/DuePopover';
import { tryDispatch, useTasksEnv } from '../env';
import { dueText } from '../format';
import { sortKeyAfterAll } from '../logic/createInput';
import { EMPTY_DUE, type DueValue } from '../logic/due';
import { defaultDueDate, userListId, type ListKey } from '../logic/membership';
import { EMPTY_TOKEN_INPUT, type TokenInputValue } from '../logic/tokenInput';
import { OptionPill } from './OptionPill';
import { Button } from '../../kit/Button';
import { DictationSlot, dictationKeyDown, type DictationHandle } from '../../views/voice/DictationSlot';

/** The token input's length limit, which dictated text respects too. */
const MAX_TITLE = 500;

export interface ComposerCreated {
  readonly mutation: Mutation;
  readonly taskId: string;
  readonly message: string;
}

export interface TaskComposerProps {
  readonly state: ReadyState;
  readonly tab: ListKey;
  readonly today: string;
  readonly onCreated: (created: ComposerCreated) => void;
}

interface DueChoice {
  readonly tab: ListKey;
  readonly value: DueValue;
  readonly viaToken: boolean;
}

export function TaskComposer({ state, tab, today, onCreated }: TaskComposerProps) {
  const { t, lang, controller, openAi } = useTasksEnv();
  const inputRef = useRef<InlineTokenInputHandle>(null);
  const [text, setText] = useState('');
  const [dueChoice, setDueChoice] = useState<DueChoice | null>(null);
  const [project, setProject] = useState<{ id: string; viaToken: boolean } | null>(null);
  const [priority, setPriority] = useState<0 | 1 | 2 | 3>(0);
  const dictation = useRef<DictationHandle | null>(null);
  const [voiceNotice, setVoiceNotice] = useState<'offline' | null>(null);
  const textNow = useRef(text);
  textNow.current = text;

  const choice = dueChoice && dueChoice.tab === tab ? dueChoice : null;
  const tabDefault = defaultDueDate(tab, today);
  const due: DueValue = choice ? choice.value : tabDefault ? { date: tabDefault, time: null, durationMin: null } : EMPTY_DUE;
  const chosenProject: Project | undefined = project ? state.projects.find((p) => p.id === project.id) : undefined;
  const tokenValue: TokenInputValue = {
    text,
    date: choice?.viaToken ? choice.value.date : null,
    projectId: project?.viaToken ? project.id : null,
  };
  const title = text.trim();
  const focusText = () => inputRef.current?.focus();

  const onTokenChange = (next: TokenInputValue) => {
    setText(next.text);
    if (next.date !== tokenValue.date) {
      setDueChoice(next.date === null ? null : { tab, value: { date: next.date, time: null, durationMin: null }, viaToken: true });
    }
    if (next.projectId !== tokenValue.projectId) setProject(next.projectId === null ? null : { id: next.projectId, viaToken: true });
  };

  const create = () => {
    if (!title) return;
    const input: Record<string, unknown> = { title, priority, sort_key: sortKeyAfterAll(state.tasks) };
    if (due.date) input.due_date = due.date;
    if (due.time) input.due_time = due.time;
    if (due.durationMin) input.duration_min = due.durationMin;
    if (chosenProject) input.project_id = chosenProject.id;
    const listId = userListId(tab);
    if (listId) input.list_id = listId;
    const mutation = tryDispatch(controller, 'task.create', input);
    if (!mutation) return;
    const message = [t('tasks.toast.created'), dueText(due, lang, t), chosenProject?.name ?? ''].filter(Boolean).join(' · ');
    onCreated({ mutation, taskId: mutation.entity_ids[0]!, message });
    setText('');
    setPriority(0);
    setProject(null);
    setDueChoice(null);
    focusText();
  };

  const toAi = () => {
    if (!title) return;
    openAi(title);
    setText('');
  };

  const active = state.projects.filter((p) => !p.archived_at && !p.deleted_at);
  const noProject = t('tasks.composer.noProject');
  return (
    <div
      className="tk-composer"
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          toAi();
        }
      }}
    >
      <div className="tk-composer-row" onKeyDownCapture={(e) => dictationKeyDown(dictation, e)}>
        <InlineTokenInput
          ref={inputRef}
          value={tokenValue}
          onChange={onTokenChange}
          projects={state.projects}
          clients={state.clients}
          today={today}
          label={t('tasks.composer.label')}
          placeholder={t('tasks.composer.placeholder')}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.altKey) {
              e.preventDefault();
              create();
            }
          }}
        />
        <DictationSlot
          sendMode="ctrlEnter"
          handle={dictation}
          getText={() => textNow.current}
          setText={(next) => setText(next.slice(0, MAX_TITLE))}
          focusField={focusText}
          mayStart={() => {
            const online = state.online;
            setVoiceNotice(online ? null : 'offline');
            return online;
          }}
          notice={voiceNotice}
          onDismissNotice={() => setVoiceNotice(null)}
        />
        <Button variant="secondary" icon={<Sparkles size={16} />} title={t('tasks.composer.aiTitle')} disabled={!title} onClick={toAi}>
          {t('tasks.composer.aiShort')}
        </Button>
        <Button disabled={!title} onClick={create}>
          {t('tasks.composer.create')}
        </Button>
      </div>
      <div className="tk-composer-pills">
        <DuePopover
          value={due}
          today={today}
          timeZone={state.profile.timezone}
          label={`${t('date.dueOn')}: ${dueText(due, lang, t) || t('date.pickDate')}`}
          pill
          onCommit={(value) => setDueChoice({ tab, value, viaToken: false })}
          onClosed={focusText}
        >
          <CalendarDays size={14} aria-hidden />
          {dueText(due, lang, t) || t('date.pickDate')}
        </DuePopover>
        <OptionPill<string | null>
          title={t('tasks.composer.assignProject')}
          icon={chosenProject ? undefined : <Folder size={14} aria-hidden />}
          label={chosenProject?.name ?? noProject}
          color={chosenProject?.color}
          options={[{ value: null, label: noProject }, ...active.map((p) => ({ value: p.id, label: p.name, color: p.color }))]}
          selected={chosenProject?.id ?? null}
          onChoose={(id) => setProject(id === null ? null : { id, viaToken: false })}
          onClosed={focusText}
        />
        <OptionPill<0 | 1 | 2 | 3>
          title={t('tasks.composer.priority')}
          icon={<Flag size={14} aria-hidden />}
          label={t(`tasks.priority.${priority}`)}
          options={([0, 1, 2, 3] as const).map((p) => ({ value: p, label: t(`tasks.priority.${p}`) }))}
          selected={priority}
          onChoose={setPriority}
          onClosed={focusText}
        />
      </div>
    </div>
  );
}
