/** Starting and stopping timers with the toasts the views show for them.
 *  A start stops the user's other running timers in the same mutation, so at
 *  most one runs; undoing it discards the new entry and lets them run on. */
import { runningTimers, type Mutation, type ReadyState, type Task } from '../../core';
import { formatAmount } from './duration';

export type Translate = (key: string, values?: Record<string, string | number>) => string;
export type Dispatch = (action: string, input: unknown) => Mutation | null;

/** Dispatches and treats a refused or failed dispatch as nothing done. */
function attempt(dispatch: Dispatch, action: string, input: unknown): Mutation | null {
  try {
    return dispatch(action, input);
  } catch {
    return null;
  }
}

export function startTimer(state: ReadyState, task: Pick<Task, 'id' | 'title'>, dispatch: Dispatch, t: Translate): { mutation: Mutation | null; message: string } {
  const running = runningTimers(state.timeEntries, state.profile.id).map((e) => e.id);
  const input = running.length > 0 ? { task_id: task.id, stop_ids: running.slice(0, 20) } : { task_id: task.id };
  return { mutation: attempt(dispatch, 'time.start', input), message: t('time.started', { title: task.title }) };
}

/** Stops the given running entries; the toast names the first of them with
 *  its duration up to `now`. The returned mutation (for undo) is that of the
 *  first entry. */
export function stopTimers(
  state: ReadyState,
  entryIds: readonly string[],
  dispatch: Dispatch,
  t: Translate,
  now: number,
): { mutation: Mutation | null; message: string } {
  let first: Mutation | null = null;
  for (const id of entryIds) {
    const m = attempt(dispatch, 'time.stop', { id });
    if (first === null) first = m;
  }
  const entry = state.timeEntries.find((e) => e.id === entryIds[0]);
  const title = entry ? (state.tasks.find((x) => x.id === entry.task_id)?.title ?? t('time.bar.unknownTask')) : '';
  const ms = entry ? Math.max(0, now - Date.parse(entry.started_at)) : 0;
  return { mutation: first, message: t('time.stopped', { title, duration: formatAmount(ms) }) };
}
