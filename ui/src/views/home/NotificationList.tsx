/** "Hinweise": the unread notifications with their actions. A row leaves at
 *  once when it is opened, dismissed or its invitation accepted; the result
 *  of an acceptance stays below the list while the view lives. */
import { X } from 'lucide-react';
import { useState } from 'react';
import type { ReadyState } from '../../core';
import { Button, IconButton } from '../../kit';
import { useTasksEnv } from '../../tasks/env';
import { homeNotification, type HomeNotification, type NotificationOps } from './logic/notifications';

const ACCEPT_CODES = ['used', 'expired', 'invalid', 'offline'];

function rowText(n: HomeNotification, state: ReadyState, t: (k: string, v?: Record<string, unknown>) => string): string {
  switch (n.kind) {
    case 'task_assigned': {
      const task = n.taskId ? state.tasks.find((x) => x.id === n.taskId && !x.deleted_at) : undefined;
      if (!task) return t('notifications.taskGone');
      return n.byName ? t('notifications.taskAssigned', { by: n.byName, title: task.title }) : t('notifications.taskAssignedPlain', { title: task.title });
    }
    case 'invite':
      return n.byName ? t('notifications.invite', { by: n.byName, name: n.name ?? '' }) : t('notifications.invitePlain', { name: n.name ?? '' });
    default:
      return t('notifications.inviteAccepted', { by: n.byName ?? '', name: n.name ?? '—' });
  }
}

export function NotificationList({ state, ops }: { state: ReadyState; ops: NotificationOps }) {
  const env = useTasksEnv();
  const { t } = env;
  const [gone, setGone] = useState<ReadonlySet<string>>(new Set());
  const [running, setRunning] = useState<string | null>(null);
  const [message, setMessage] = useState<{ text: string; tone: 'success' | 'danger' } | null>(null);
  const rows = state.notifications
    .map(homeNotification)
    .filter((n): n is HomeNotification => n !== null && !gone.has(n.id));
  if (rows.length === 0 && !message) return null;

  // The shell's navigation request carries the project target.
  const openProject = (projectId: string) => env.navigate({ view: 'projects', projectId } as Parameters<typeof env.navigate>[0]);
  const remove = (id: string) => setGone((prev) => new Set(prev).add(id));
  const dismiss = (n: HomeNotification) => {
    remove(n.id);
    ops.dismiss?.(n.id);
  };
  const accept = async (n: HomeNotification) => {
    if (!ops.accept || !n.inviteId) return;
    setRunning(n.id);
    const outcome = await ops.accept(n.inviteId).catch(() => ({ ok: false as const, code: 'server_error' }));
    setRunning(null);
    if (outcome.ok) {
      remove(n.id);
      const name =
        (outcome.projectId && state.projects.find((p) => p.id === outcome.projectId)?.name) ||
        (outcome.clientId && state.clients.find((c) => c.id === outcome.clientId)?.name) ||
        n.name ||
        '';
      setMessage({ text: t('notifications.accepted', { name }), tone: 'success' });
      if (outcome.projectId) openProject(outcome.projectId);
    } else {
      if (outcome.code === 'used' || outcome.code === 'expired' || outcome.code === 'invalid') remove(n.id);
      const code = ACCEPT_CODES.includes(outcome.code) ? outcome.code : 'server_error';
      setMessage({ text: t(`notifications.acceptError.${code}`), tone: 'danger' });
    }
  };
  const openTarget = (n: HomeNotification): (() => void) | null => {
    if (n.kind === 'task_assigned' && n.taskId && state.tasks.some((x) => x.id === n.taskId && !x.deleted_at)) {
      return () => env.navigate({ view: 'tasks', taskId: n.taskId! });
    }
    if (n.kind === 'invite_accepted' && n.projectId && state.projects.some((p) => p.id === n.projectId && !p.deleted_at)) {
      return () => openProject(n.projectId!);
    }
    return null;
  };

  return (
    <section className="tk-home-section tk-home-notes" aria-labelledby="tk-home-notifications">
      <header className="tk-home-section-head">
        <h2 id="tk-home-notifications">{t('notifications.title')}</h2>
        {rows.length > 0 && <span className="tk-home-badge">{rows.length}</span>}
      </header>
      {rows.length > 0 && (
        <ul className="tk-home-notifications">
          {rows.map((n) => {
            const open = openTarget(n);
            return (
              <li key={n.id} className="tk-home-notification" data-kind={n.kind}>
                <span className="tk-home-notification-text">{rowText(n, state, t)}</span>
                {n.kind === 'invite' && ops.accept && n.inviteId && (
                  <Button size="sm" disabled={running === n.id} onClick={() => void accept(n)}>
                    {t('notifications.accept')}
                  </Button>
                )}
                {open && (
                  <Button
                    size="sm"
                    variant="secondary"
                    onClick={() => {
                      dismiss(n);
                      open();
                    }}
                  >
                    {t('notifications.open')}
                  </Button>
                )}
                {ops.dismiss && <IconButton size="sm" label={t('notifications.dismissLabel')} icon={X} onClick={() => dismiss(n)} />}
              </li>
            );
          })}
        </ul>
      )}
      {message && (
        <p className="tk-home-message" data-tone={message.tone} role={message.tone === 'danger' ? 'alert' : 'status'}>
          {message.text}
        </p>
      )}
    </section>
  );
}
