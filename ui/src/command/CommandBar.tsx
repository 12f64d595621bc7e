/** The command bar: a modal over the panel that searches lists, projects and
 *  tasks and offers quick actions, or, in AI mode, sends free text to the AI
 *  parser and shows its proposals for confirmation. It exists only while
 *  open; closing it forgets text, phase and proposals. */
import { Sparkles } from 'lucide-react';
import { useCallback, useEffect, useId, useMemo, useReducer, useRef, useSyncExternalStore, type KeyboardEvent } from 'react';
import { todayIn } from '../core';
import { runProposals, undoBatch } from '../core/actions/proposals';
import type { Mutation } from '../core/mutations/types';
import { Button } from '../kit/Button';
import { Dialog } from '../kit/Dialog';
import type { NavigationRequest } from '../shell/panelRoute';
import type { DataLike } from '../shell/services';
import { useTexts } from '../texts/TextProvider';
import { DictationSlot, dictationKeyDown, type DictationHandle } from '../views/voice/DictationSlot';
import { commandReducer, initialCommandState, problemOf, type Mode } from './commandState';
import { ConfirmList, type ConfirmListHandle } from './ConfirmList';
import { confirmState, proposalOf } from './proposals';
import { reportMailUrl } from './reportMail';
import { runEntry } from './runEntry';
import { buildIndex, groupEntries, moveActive, searchEntries, type Entry } from './search';

export interface CommandRequest {
  readonly mode: Mode;
  /** In AI mode a non-empty text is sent at once. */
  readonly text?: string;
}

export interface CommandBarProps {
  request: CommandRequest;
  data: DataLike;
  onClose(): void;
  navigate(request: NavigationRequest): void;
  record(name: string, props?: Record<string, string | number>): void;
  openUrl(url: string): void;
  supportAddress: string;
  now?: () => number;
}

const MAX_CONFIRMED_COUNT = 50;
/** The longest text the AI parser accepts; the field takes no more. */
const MAX_TEXT = 1000;

export function CommandBar({ request, data, onClose, navigate, record, openUrl, supportAddress, now = Date.now }: CommandBarProps) {
  const { t, language } = useTexts();
  const view = useSyncExternalStore((l) => data.subscribe(l), () => data.getState());
  const ready = view.status === 'ready' ? view : null;
  const online = ready !== null && ready.online;
  const [state, dispatch] = useReducer(commandReducer, request, (r) => initialCommandState(r.mode, r.text ?? ''));
  const { mode, text, active, phase, problem } = state;
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<ConfirmListHandle>(null);
  const seq = useRef(0);
  const alive = useRef(true);
  const listId = useId();
  const dictation = useRef<DictationHandle | null>(null);
  const textNow = useRef(text);
  textNow.current = text;

  const tasks = ready?.tasks;
  const projects = useMemo(() => ready?.projects ?? [], [ready?.projects]);
  const lists = ready?.lists;
  const index = useMemo(
    () => buildIndex({ tasks: tasks ?? [], projects, lists: lists ?? [] }, (id) => t(`tasks.list.${id}`), language),
    [tasks, projects, lists, t, language],
  );
  const entries = useMemo(
    () => (mode === 'search' ? searchEntries(index, text, { online, locale: language }) : []),
    [mode, index, text, online, language],
  );
  const current = Math.min(active, Math.max(0, entries.length - 1));

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const taskSortKeys = useCallback(() => {
    const s = data.getState();
    return s.status === 'ready' ? s.tasks.map((x) => x.sort_key) : [];
  }, [data]);

  const send = useCallback(
    (raw: string) => {
      const trimmed = raw.trim();
      if (!trimmed) return;
      const s = data.getState();
      if (s.status !== 'ready' || !s.online) {
        if (mode !== 'ai') dispatch({ type: 'mode', mode: 'ai' });
        dispatch({ type: 'problem', problem: 'offline' });
        return;
      }
      record('command_used', { type: 'ai' });
      const mine = ++seq.current;
      dispatch({ type: 'send', text: trimmed, seq: mine });
      const parse = data.aiParse?.bind(data);
      const answer = parse ? parse(trimmed, language) : Promise.reject(new Error('AI parsing is not available'));
      answer.then(
        (a) => alive.current && dispatch({ type: 'answer', seq: mine, proposals: a.proposals }),
        (e: unknown) => alive.current && dispatch({ type: 'failure', seq: mine, problem: problemOf(e) }),
      );
    },
    [data, language, mode, record],
  );

  // Text handed over for AI mode is sent once, as soon as the bar is open.
  const sentInitial = useRef(false);
  useEffect(() => {
    if (sentInitial.current) return;
    sentInitial.current = true;
    if (request.mode === 'ai' && request.text) send(request.text);
  }, [request, send]);

  // The field has the focus in the input phase (on opening and after an answer).
  useEffect(() => {
    if (phase.name === 'input') inputRef.current?.focus();
  }, [phase.name]);

  const run = (entry: Entry) => {
    runEntry(entry, {
      dispatch: (action, input) => data.dispatch(action, input),
      navigate,
      record,
      today: () => todayIn(ready?.profile.timezone ?? 'UTC', now()),
      taskSortKeys,
      sendAi: (aiText) => {
        dispatch({ type: 'text', text: aiText });
        send(aiText);
      },
    });
  };

  // Dictated text is meant for the AI: starting dictation switches to AI
  // mode, and offline it reports that instead of starting.
  const mayDictate = () => {
    if (mode !== 'ai') dispatch({ type: 'mode', mode: 'ai' });
    const s = data.getState();
    if (s.status !== 'ready' || !s.online) {
      dispatch({ type: 'problem', problem: 'offline' });
      return false;
    }
    return true;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (mode === 'search' && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
      e.preventDefault();
      dispatch({ type: 'active', index: moveActive(current, e.key === 'ArrowDown' ? 1 : -1, entries.length) });
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (mode === 'ai') send(text);
      else if (entries[current]) run(entries[current]);
    }
  };

  const confirm = () => {
    if (phase.name !== 'confirm' || !confirmState(phase.rows).enabled) return;
    const proposals = phase.rows.filter((r) => r.selected).map(proposalOf);
    const outcome = runProposals(proposals, { dispatch: (action, payload, actor) => data.dispatch(action, payload, actor), taskSortKeys });
    record('ai_parse_confirmed', { count: Math.min(MAX_CONFIRMED_COUNT, outcome.mutations.length) });
    dispatch({ type: 'executed', mutations: outcome.mutations, failed: outcome.failed > 0 });
  };
  const discard = () => {
    record('ai_parse_rejected', {});
    dispatch({ type: 'discard' });
  };
  const undo = (mutations: readonly Mutation[]) => {
    undoBatch(mutations, (m) => {
      try {
        return data.undo(m);
      } catch {
        return null;
      }
    });
    dispatch({ type: 'undone' });
  };

  const optionId = (i: number) => `${listId}-${i}`;
  const entryText = (entry: Entry): string => {
    switch (entry.type) {
      case 'createTask':
        return entry.title ? t('command.entry.createTaskTitle', { title: entry.title }) : t('command.entry.createTask');
      case 'createProject':
        return entry.name ? t('command.entry.createProjectName', { name: entry.name }) : t('command.entry.createProject');
      case 'ai':
        return t('command.entry.ai', { text: entry.text });
      case 'hit':
        return entry.item.label;
    }
  };
  const hintText = (entry: Entry): string | null => {
    if (entry.type !== 'hit') return null;
    const { kind, active: isActive } = entry.item;
    if (!isActive) return t(kind === 'task' ? 'command.hint.done' : 'command.hint.archived');
    return t(`command.hint.${kind}`);
  };

  let body;
  if (phase.name === 'confirm') {
    body = (
      <ConfirmList
        ref={listRef}
        title={phase.text}
        rows={phase.rows}
        onRowsChange={(rows) => dispatch({ type: 'rows', rows })}
        projects={projects}
        onConfirm={confirm}
        onDiscard={discard}
        onReport={() => openUrl(reportMailUrl(supportAddress, t('command.ai.report.subject'), t('command.ai.report.body')))}
      />
    );
  } else if (phase.name === 'done') {
    const { mutations, failed, undone } = phase;
    body = (
      <div className="tk-command-done">
        <p role="status">{undone ? t('command.ai.undone') : t('command.ai.done', { count: mutations.length })}</p>
        {failed && !undone && <p role="alert">{t('command.ai.failed')}</p>}
        <div className="tk-command-done-actions">
          {mutations.length > 0 && !undone && (
            <Button variant="secondary" onClick={() => undo(mutations)}>
              {t('common.undo')}
            </Button>
          )}
          <Button autoFocus onClick={onClose}>
            {t('common.close')}
          </Button>
        </div>
      </div>
    );
  } else {
    const showList = mode === 'search';
    const groups = groupEntries(entries);
    body = (
      <>
        <div className="tk-command-row" onKeyDownCapture={(e) => dictationKeyDown(dictation, e)}>
          <input
            ref={inputRef}
            className="tk-command-field"
            type="text"
            role="combobox"
            aria-label={t('command.title')}
            aria-autocomplete="list"
            aria-expanded={showList && entries.length > 0}
            aria-controls={showList ? listId : undefined}
            aria-activedescendant={showList && entries.length > 0 ? optionId(current) : undefined}
            placeholder={t(mode === 'ai' ? 'command.aiPlaceholder' : 'command.placeholder')}
            value={text}
            maxLength={MAX_TEXT}
            onChange={(e) => dispatch({ type: 'text', text: e.target.value })}
            onKeyDown={onKeyDown}
          />
          <DictationSlot
            sendMode="enter"
            size="sm"
            handle={dictation}
            getText={() => textNow.current}
            setText={(next) => dispatch({ type: 'text', text: next.slice(0, MAX_TEXT) })}
            focusField={() => inputRef.current?.focus()}
            mayStart={mayDictate}
            showStatus={mode === 'ai'}
          />
          <Button
            variant={mode === 'ai' ? 'primary' : 'ghost'}
            size="sm"
            icon={<Sparkles size={16} />}
            aria-pressed={mode === 'ai'}
            disabled={!online && mode !== 'ai'}
            onClick={() => {
              dispatch({ type: 'mode', mode: mode === 'ai' ? 'search' : 'ai' });
              inputRef.current?.focus();
            }}
          >
            {t('command.ai.mode')}
          </Button>
        </div>
        {showList ? (
          <>
            {entries.length === 0 ? (
              <p className="tk-command-empty">{t('command.empty')}</p>
            ) : (
              <div id={listId} role="listbox" aria-label={t('command.title')} className="tk-command-list">
                {groups.map((g) => (
                  <div key={`${g.group}-${g.items[0]!.index}`} role="group" aria-label={t(`command.group.${g.group}`)}>
                    <div className="tk-command-heading" aria-hidden="true">
                      {t(`command.group.${g.group}`)}
                    </div>
                    {g.items.map(({ entry, index: i }) => {
                      const hint = hintText(entry);
                      return (
                        <div
                          key={i}
                          id={optionId(i)}
                          role="option"
                          aria-selected={i === current}
                          className="tk-command-entry"
                          data-inactive={entry.type === 'hit' && !entry.item.active ? 'true' : undefined}
                          onMouseMove={() => i !== current && dispatch({ type: 'active', index: i })}
                          onMouseDown={(e) => e.preventDefault()}
                          onClick={() => run(entry)}
                        >
                          <span className="tk-command-entry-label">{entryText(entry)}</span>
                          {hint && <span className="tk-command-entry-hint">{hint}</span>}
                        </div>
                      );
                    })}
                  </div>
                ))}
              </div>
            )}
            <p className="tk-command-keys">{t('command.keys')}</p>
            {!online && <p className="tk-command-hint">{t('command.ai.offline')}</p>}
          </>
        ) : (
          <>
            {phase.name === 'thinking' && (
              <p className="tk-command-thinking" role="status">
                <span className="tk-pulse" aria-hidden="true" />
                {t('command.ai.thinking')}
              </p>
            )}
            {problem && (
              <p className="tk-command-problem" role="alert">
                {t(`command.ai.${problem}`)}
              </p>
            )}
            <p className="tk-command-hint">{t(online ? 'command.ai.hint' : 'command.ai.offline')}</p>
          </>
        )}
      </>
    );
  }

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('command.title')}
      className="tk-command"
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        inputRef.current?.focus();
      }}
      onEscapeKeyDown={(e) => {
        // Escape ends a dictation session first; the dialog stays open.
        if (dictation.current?.active()) {
          e.preventDefault();
          dictation.current.cancel();
          return;
        }
        if (phase.name !== 'confirm') return;
        e.preventDefault();
        listRef.current?.escape();
      }}
    >
      {body}
    </Dialog>
  );
}
