/** The time section of the project detail: the time spent on the project's
 *  tasks by everyone (the server's totals of the other members beside the
 *  user's own entries, which count up live), per task largest first, and
 *  the CSV report saved through the host. Offline, or when the server read
 *  fails, only the user's own times are shown, with a note saying so. */
import { Download } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { runningTimers, type ReadyState } from '../../core';
import { Button } from '../../kit/Button';
import { useTasksEnv } from '../../tasks/env';
import { todayIn } from '../../texts/format';
import { formatAmount } from './duration';
import { personName, projectTasks, projectTimeRows, reportRecords, summarise, type ServerTotal } from './projectTime';
import { reportFileName, timeReportCsv } from './timeCsv';
import { useSecondTick } from './useSecondTick';

export interface ProjectTimeSectionProps {
  readonly state: ReadyState;
  readonly projectId: string;
}

type Export = { kind: 'saved'; path: string } | { kind: 'failed' } | null;

export function ProjectTimeSection({ state, projectId }: ProjectTimeSectionProps) {
  const { t, lang, now, loadTimeTotals, loadMembers, saveExport } = useTasksEnv();
  const userId = state.profile.id;
  const tasks = useMemo(() => projectTasks(state.tasks, projectId), [state.tasks, projectId]);
  const taskIds = useMemo(() => new Set(tasks.map((x) => x.id)), [tasks]);
  const titles = useMemo(() => new Map(tasks.map((x) => [x.id, x.title])), [tasks]);
  const own = state.timeEntries.filter((e) => e.user_id === userId && taskIds.has(e.task_id));
  // Changes when an own entry of the project starts, stops or goes away:
  // the server's totals are read again then.
  const ownKey = own.map((e) => `${e.id}:${e.ended_at ?? ''}`).sort().join(',');
  const [server, setServer] = useState<readonly ServerTotal[] | null>(null);
  const [members, setMembers] = useState<ReadonlyMap<string, string>>(new Map());
  const [exported, setExported] = useState<Export>(null);
  const online = state.online;

  useEffect(() => {
    if (!online || !loadTimeTotals) {
      setServer(null);
      return;
    }
    let alive = true;
    loadTimeTotals(projectId).then(
      (rows) => alive && setServer(rows),
      () => alive && setServer(null),
    );
    return () => {
      alive = false;
    };
  }, [online, loadTimeTotals, projectId, ownKey]);
  useEffect(() => {
    if (!online || !loadMembers) return;
    let alive = true;
    loadMembers(projectId).then(
      (list) => alive && setMembers(new Map(list.map((m) => [m.userId, m.name]))),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [online, loadMembers, projectId]);

  const runningHere = runningTimers(own, userId)[0];
  useSecondTick(runningHere ? Date.parse(runningHere.started_at) : null, now);
  const at = now();
  const rows = projectTimeRows(server, own, taskIds, userId, at);
  const collator = useMemo(() => new Intl.Collator(lang), [lang]);
  const summary = summarise(rows, titles, userId, collator);
  const offline = !online || server === null;

  // The report names every person: when someone's name has not arrived
  // yet (the members are read once per opening), it is read first, so a
  // quick export does not write "unknown" for a member.
  const namesForReport = async (): Promise<ReadonlyMap<string, string>> => {
    const missing = rows.some((r) => r.userId !== userId && !members.has(r.userId));
    if (!missing || !online || !loadMembers) return members;
    try {
      const fresh = new Map((await loadMembers(projectId)).map((m) => [m.userId, m.name]));
      setMembers(fresh);
      return fresh;
    } catch {
      return members;
    }
  };

  const exportCsv = async () => {
    if (!saveExport) return;
    const unknown = t('time.csv.unknownPerson');
    const names = await namesForReport();
    const name = (u: string) => personName(u, { id: userId, displayName: state.profile.display_name }, names, unknown);
    const csv = timeReportCsv(reportRecords(rows, titles, name), lang, {
      task: t('time.csv.task'),
      person: t('time.csv.person'),
      minutes: t('time.csv.minutes'),
      hours: t('time.csv.hours'),
      total: t('time.csv.total'),
    });
    setExported(null);
    saveExport(reportFileName(lang, todayIn(state.profile.timezone, at)), csv).then(
      (path) => setExported(typeof path === 'string' ? { kind: 'saved', path } : { kind: 'failed' }),
      () => setExported({ kind: 'failed' }),
    );
  };

  return (
    <section className="tk-project-section tk-project-time" aria-labelledby={`project-time-${projectId}`} data-testid="project-time">
      <h3 className="tk-projects-group-head" id={`project-time-${projectId}`}>
        <span>{t('time.title')}</span>
        <span className="tk-time-total">{t('time.project.total', { duration: formatAmount(summary.total) })}</span>
      </h3>
      {summary.mine > 0 && summary.mine !== summary.total && (
        <p className="tk-hint">{t('time.project.mine', { duration: formatAmount(summary.mine) })}</p>
      )}
      {offline && <p className="tk-hint" data-testid="project-time-offline">{t('time.project.offline')}</p>}
      {summary.tasks.length === 0 ? (
        <p className="tk-hint">{t('time.project.empty')}</p>
      ) : (
        <ul className="tk-time-rows">
          {summary.tasks.map((row) => (
            <li key={row.taskId} className="tk-time-row">
              <span className="tk-time-row-title">{row.title}</span>
              <span className="tk-time-row-amount">{formatAmount(row.ms)}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="tk-time-export">
        <Button variant="secondary" size="sm" icon={<Download size={14} />} disabled={rows.length === 0 || !saveExport} onClick={() => void exportCsv()}>
          {t('time.project.export')}
        </Button>
        {exported && (
          <p className="tk-hint" role={exported.kind === 'failed' ? 'alert' : 'status'} data-testid="project-time-exported">
            {exported.kind === 'saved' ? t('time.project.exported', { path: exported.path }) : t('time.project.exportError')}
          </p>
        )}
      </div>
    </section>
  );
}
