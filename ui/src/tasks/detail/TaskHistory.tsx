/** The task's history, loaded 300 ms after the detail opens and again 300 ms
 *  after each change of the task; one line per entry with kind, actor, undo
 *  mark and time. */
import { useEffect, useState } from 'react';
import type { Task } from '../../core';
import { useTasksEnv } from '../env';
import { dateTimeOfInstant } from '../format';
import { historyKind, type HistoryEntry } from '../logic/history';

export const HISTORY_DELAY_MS = 300;
export const HISTORY_MAX = 30;

type Loaded = { status: 'loading' } | { status: 'error' } | { status: 'ok'; entries: readonly HistoryEntry[] };

export function TaskHistory({ task, timeZone }: { task: Task; timeZone: string }) {
  const { t, lang, loadHistory } = useTasksEnv();
  const [loaded, setLoaded] = useState<Loaded>({ status: 'loading' });
  useEffect(() => {
    if (!loadHistory) return;
    let current = true;
    const timer = setTimeout(() => {
      loadHistory(task.id).then(
        (entries) => current && setLoaded({ status: 'ok', entries: entries.slice(0, HISTORY_MAX) }),
        () => current && setLoaded({ status: 'error' }),
      );
    }, HISTORY_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // The task object changes identity on every change of the task.
  }, [task, loadHistory]);

  return (
    <section aria-label={t('tasks.detail.history')}>
      <h3>{t('tasks.detail.history')}</h3>
      {loaded.status === 'error' && <p>{t('tasks.detail.historyError')}</p>}
      {loaded.status === 'ok' && loaded.entries.length === 0 && <p>{t('tasks.detail.historyEmpty')}</p>}
      {loaded.status === 'ok' && loaded.entries.length > 0 && (
        <ul className="tk-history">
          {loaded.entries.map((e, i) => {
            const parts = [t(`tasks.history.${historyKind(e, task.id)}`)];
            if (e.actor !== 'user') parts.push(t(`tasks.history.actor.${e.actor}`));
            if (e.undone_at) parts.push(t('tasks.history.undone'));
            return (
              <li key={i}>
                <span>{parts.join(' · ')}</span> <time dateTime={e.created_at}>{dateTimeOfInstant(e.created_at, lang, timeZone)}</time>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
